/*
 * Builds the last step: a green check, a title, a prompt, a Scan now button, one slot that swaps a
 * spinner for a result line, and a note for missing access. refresh re-reads all it shows from the
 * application state; it runs at construction and on each of six state signals, so these widgets
 * keep no state of their own. scan only starts the state's scan in a detached task and leaves the
 * display to those signals. titleText and resultText take all their input as arguments, so the
 * wording can be checked without a state.
 */
#include "screens/settings/onboarding/onboarding_first_scan_step.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

OnboardingFirstScanStep::OnboardingFirstScanStep(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"firstScanStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch(1);

    auto *done = new SymbolView(u"checkmark.circle.fill"_s, 56);
    applyColorTone(done, SystemColor::Green);
    addCentred(column, done);
    // Left empty; refresh fills in the name.
    m_title = title(QString());
    m_title->setObjectName(u"firstScanTitle"_s);
    addCentredText(column, m_title);
    QLabel *prompt = label(tr("Run your first scan now to see Velmo work \u2014 or let it run automatically tonight."),
                           TextStyle::Body, {}, TextTone::Secondary);
    addCentredText(column, prompt, 420);

    m_scan = new QPushButton;
    m_scan->setObjectName(u"scanNow"_s);
    m_scan->setAutoDefault(false);
    // The symbol is tinted for the pixel ratio the widget has at construction.
    m_scan->setIcon(QIcon(tintedSymbol(u"sparkles", Qt::white, 16, devicePixelRatioF())));
    m_scan->setMinimumWidth(150);
    makeProminent(m_scan);
    makeLarge(m_scan);
    connect(m_scan, &QPushButton::clicked, this, &OnboardingFirstScanStep::scan);
    addCentred(column, m_scan);

    // One slot for the spinner or the line, never shorter than 20 points,
    // so the layout does not jump when a scan starts or ends.
    auto *resultSlot = new QWidget;
    resultSlot->setMinimumHeight(20);
    // Page 0 is the spinner and page 1 the result line; refresh switches by these indices.
    auto *stack = new QStackedLayout(resultSlot);
    m_progress = busyIndicator();
    // A box around the spinner, so its centred layout keeps it at its own size instead of the
    // stack stretching it.
    auto *spinnerBox = new QWidget;
    auto *spinnerRow = new QVBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_progress, 0, Qt::AlignCenter);
    stack->addWidget(spinnerBox);
    m_result = label(QString(), TextStyle::Callout, {QFont::Medium});
    m_result->setObjectName(u"scanResult"_s);
    m_result->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_result);
    column->addWidget(resultSlot);

    m_note = label(tr("Make the Messages database readable (previous step) to scan."), TextStyle::Caption2);
    m_note->setObjectName(u"scanMissingNote"_s);
    applyColorTone(m_note, SystemColor::Orange);
    addCentredText(column, m_note);
    column->addStretch(1);

    // refresh takes no arguments, so one slot serves all six signals.
    for (auto signal : {&AppState::sessionChanged, &AppState::isScanningChanged, &AppState::lastScanFoundChanged,
                        &AppState::lastScanAtChanged, &AppState::lastScanReviewedChanged, &AppState::needsFDAChanged})
        connect(&m_state, signal, this, &OnboardingFirstScanStep::refresh);
    refresh();
}

QString OnboardingFirstScanStep::titleText(const QString &displayName)
{
    // For example "Ann" gives "Velmo is set up, Ann"; an empty name gives the bare sentence.
    QString text = tr("Velmo is set up");
    if (!displayName.isEmpty())
        text += u", "_s + displayName;
    return text;
}

std::optional<QString> OnboardingFirstScanStep::resultText(std::optional<int> found,
                                                           const std::optional<QString> &statusLine)
{
    // A count comes first: 1 gives the singular sentence and 3 gives "Caught 3 items…"; 0 gives
    // the all-clear even when there is a status line; with no count the status line, or none,
    // passes through.
    if (found && *found != 0) {
        return *found == 1 ? tr("Caught %1 item worth your attention.").arg(*found)
                           : tr("Caught %1 items worth your attention.").arg(*found);
    }
    if (found)
        return tr("All clear \u2014 nothing new to catch right now.");
    return statusLine;
}

void OnboardingFirstScanStep::refresh()
{
    const bool scanning = m_state.isScanning();
    const bool missing = m_state.readinessSummaryForOnboarding();
    m_title->setText(titleText(m_state.userDisplayName()));
    m_scan->setText(scanning ? tr("Scanning\u2026") : tr("Scan now"));
    // Disabled while scanning, so a second click cannot start another scan from here, and while
    // access is missing.
    m_scan->setEnabled(!scanning && !missing);
    // Relies on m_result's parent being the result slot whose layout is the stacked one built in
    // the constructor.
    auto *stack = static_cast<QStackedLayout *>(m_result->parentWidget()->layout());
    stack->setCurrentIndex(scanning ? 0 : 1);
    const std::optional<int> found = m_state.lastScanFound();
    m_result->setText(scanning ? QString() : resultText(found, m_state.lastScanStatusLine()).value_or(QString()));
    // A count reads in the accent colour; the status line is a quiet caption.
    if (found) {
        // A found count of 0 also takes this branch, so the all-clear gets the accent style too.
        applyTextStyle(m_result, TextStyle::Callout, {QFont::Medium});
        applyAccentTone(m_result);
    } else {
        applyTextStyle(m_result, TextStyle::Caption);
        applyTone(m_result, TextTone::Secondary);
    }
    m_note->setVisible(missing);
}

void OnboardingFirstScanStep::scan()
{
    // A scheduled-style scan: no cooldown, no activity stamp, a pause holds.
    startDetached(u"onboarding first scan"_s, [state = QPointer<AppState>(&m_state)]() -> QCoro::Task<> {
        // Only the state is captured, so the step may close while the scan runs.
        if (state)
            co_await state->scanNow(false);
    });
}

} // namespace velmo
