/*
 * Builds the step that explains reading the Messages database: a shield, a title and text, three
 * numbered instructions, an open button beside a status line, a later link and an orange note.
 * refresh alone sets the status symbol, its text and colours, the note's visibility and the open
 * button's enablement. It runs once at the end of construction and again on each needsFDAChanged.
 * recheckAccess only starts a probe in the application state, so the shown status changes only
 * when that signal arrives.
 */
#include "screens/settings/onboarding/onboarding_access_step.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "platform/access_steps.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/inline_markup.h"
#include "screens/common/components/symbol_view.h"
#include "screens/review/scan_blocked_notice.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

namespace {

// The number in white on an accent disc.
class NumberDisc final : public QWidget
{
public:
    // The number becomes text once here; paintEvent only draws that string.
    explicit NumberDisc(int number)
        : m_number(QString::number(number))
    {
        // Square and fixed, so drawing an ellipse in the full rect gives a circle.
        setFixedSize(18, 18);
        applyTextStyle(this, TextStyle::Caption, {QFont::Bold});
    }

protected:
    // The pen is dropped for the fill, so the disc has no outline, then set to white for the digit
    // drawn centred on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Read from the palette at each paint, so a palette change shows on the next repaint.
        painter.setBrush(brandAccent(palette()));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

} // namespace

OnboardingAccessStep::OnboardingAccessStep(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"accessStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *shield = new SymbolView(u"lock.shield.fill"_s, 44);
    applyAccentTone(shield);
    addCentred(column, shield);
    column->addWidget(title(tr("One permission needed")));
    column->addWidget(label(tr("Velmo reads your Messages on this computer to find what's worth acting on. Only the "
                               "extracted action \u2014 a short title and summary \u2014 syncs to your review queue; "
                               "Velmo never stores your message text."),
                            TextStyle::Callout, {}, TextTone::Secondary));

    auto *steps = new QVBoxLayout;
    steps->setSpacing(7);
    // The double asterisks turn bold in instructionRow through boldMarkupToHtml.
    steps->addWidget(instructionRow(1, tr("Click **Open the Messages folder** below.")));
    // Here the grant is the user's own read permission on the database, so
    // the steps name the file instead of a settings pane and a relaunch.
    steps->addWidget(instructionRow(
        2, AccessSteps::sentence(AccessSteps::messagesDatabase(m_state.environment().messagesDatabasePath)) + u"."_s));
    steps->addWidget(instructionRow(3, tr("Come back to this window: Velmo checks again as soon as it is active.")));
    column->addLayout(steps);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_open = new QPushButton(tr("Open the Messages folder \u2192"));
    m_open->setObjectName(u"openFullDiskAccess"_s);
    // Not auto-default, so focus on it does not make it the button that Return presses.
    m_open->setAutoDefault(false);
    makeLarge(m_open);
    // Nothing is read back from the click; the status moves only when refresh runs again.
    connect(m_open, &QPushButton::clicked, this, [] { ScanBlockedNotice::openFullDiskAccessSettings(); });
    actions->addWidget(m_open);
    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusSymbol = new SymbolView(u"circle"_s, 0);
    applyTextStyle(m_statusSymbol, TextStyle::Caption);
    status->addWidget(m_statusSymbol);
    m_status = label(QString(), TextStyle::Caption);
    m_status->setObjectName(u"accessStatus"_s);
    // One line, so the status stays beside the button instead of wrapping under it.
    m_status->setWordWrap(false);
    status->addWidget(m_status);
    actions->addLayout(status);
    actions->addStretch(1);
    column->addLayout(actions);

    m_later = linkButton(tr("I'll do this later"), TextStyle::Caption);
    m_later->setObjectName(u"doThisLater"_s);
    // Signal to signal: the link only re-emits, and what skipping does is left to whoever listens.
    connect(m_later, &QPushButton::clicked, this, &OnboardingAccessStep::skipRequested);
    column->addWidget(m_later, 0, Qt::AlignLeft);
    m_note = label(tr("Velmo can't scan messages until this is granted."), TextStyle::Caption2);
    m_note->setObjectName(u"accessMissingNote"_s);
    applyColorTone(m_note, SystemColor::Orange);
    column->addWidget(m_note);
    column->addStretch(1);

    // refresh touches the open button, status symbol, status label and note, so both lines come
    // after all four exist.
    connect(&m_state, &AppState::needsFDAChanged, this, &OnboardingAccessStep::refresh);
    refresh();
}

QWidget *OnboardingAccessStep::instructionRow(int number, const QString &instruction)
{
    auto *row = new QWidget;
    row->setObjectName(u"instructionRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Both cells align to the top, so the disc sits by the first line when the text wraps.
    layout->addWidget(new NumberDisc(number), 0, Qt::AlignTop);
    auto *text = new QLabel(boldMarkupToHtml(instruction));
    // Rich text is set outright so the bold markup always renders as HTML.
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    applyTextStyle(text, TextStyle::Callout);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

void OnboardingAccessStep::recheckAccess()
{
    // Only a guarded pointer to the state is captured, not this: the step may be gone while the
    // task runs, and a destroyed state skips the probe.
    startDetached(u"onboarding access re-check"_s, [state = QPointer<AppState>(&m_state)]() -> QCoro::Task<> {
        if (state)
            co_await state->recheckFullDiskAccess();
    });
}

void OnboardingAccessStep::refresh()
{
    const bool missing = m_state.readinessSummaryForOnboarding();
    m_statusSymbol->setSymbol(missing ? u"circle"_s : u"checkmark.circle.fill"_s);
    m_status->setText(missing ? tr("Not granted yet") : tr("Access granted"));
    // Both parts get the same tone; the casts give the braced list one element type.
    for (QWidget *part : {static_cast<QWidget *>(m_statusSymbol), static_cast<QWidget *>(m_status)}) {
        if (missing)
            applyTone(part, TextTone::Secondary);
        else
            applyColorTone(part, SystemColor::Green);
    }
    m_note->setVisible(missing);
    // The demonstration opens nothing of the Messages folder, not even for a
    // file manager.
    m_open->setEnabled(!m_state.isDemonstration());
}

} // namespace velmo
