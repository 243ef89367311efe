/*
 * Builds the Scanning group: access rows with grant buttons, pickers and toggles written through
 * the settings view's bound setters, the last-scan block with "Scan now", a list of readiness
 * issues and a collapsible advanced section. Values leave through the bind writers, some with a
 * follow-up action such as rescheduling the scan timer or re-evaluating keep-awake, and come back
 * through refresh. refresh runs on every SettingsView::changed and reads both the stored settings
 * and AppState, blocking the inputs' signals so mirroring never writes back. A repeating clock
 * timer re-renders the relative last-scan time between changes.
 */
#include "screens/settings/groups/scanning_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/time/clock.h"
#include "foundation/time/relative_time_text.h"
#include "mac/power/keep_awake.h"
#include "scanner/settling/scan_memory.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/review/scan_blocked_notice.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Picker order; it must match the items added in the constructor, since a picker index is read
// straight from these arrays.
constexpr ScanCadence cadences[] = {ScanCadence::every15Min, ScanCadence::hourly, ScanCadence::thrice};
constexpr qint64 lookbacks[] = {1, 2, 7};

// Gives the position of value in a fixed array, or -1 when absent, which leaves the combo box with
// no selection; e.g. indexIn(lookbacks, 7) is 2 and indexIn(lookbacks, 3) is -1.
template<typename T, std::size_t N>
int indexIn(const T (&choices)[N], T value)
{
    const auto *found = std::find(std::begin(choices), std::end(choices), value);
    return found == std::end(choices) ? -1 : int(found - choices);
}

using Kind = MacReadiness::Issue::Kind;

// The issues this group lists; the rest flag the header or live elsewhere.
bool listedHere(const MacReadiness::Issue &issue)
{
    // Only these two kinds get rows here; every other kind is dropped by rebuildReadiness.
    return issue.kind() == Kind::loginItemDisabled || issue.kind() == Kind::sleepsWhileIdle;
}

// Builds one readiness row: an icon and title line, the detail caption, and, only when the issue
// has a fix text, a tertiary caption that can be selected with the mouse so it can be copied.
QWidget *readinessRow(const MacReadiness::Issue &issue, QWidget *parent)
{
    const MacReadiness::Issue::Texts texts = issue.texts();
    auto *row = new QWidget(parent);
    row->setObjectName(u"readinessRow"_s);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(3);
    auto *title = new QWidget(row);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    auto *icon = new SymbolView(u"info.circle"_s, 0, title);
    auto *titleText = new QLabel(texts.title, title);
    titleText->setObjectName(u"readinessTitle"_s);
    // Icon and title get the same style so they match in size and weight.
    for (QWidget *part : {static_cast<QWidget *>(icon), static_cast<QWidget *>(titleText)})
        applyTextStyle(part, TextStyle::Callout, {QFont::Medium});
    titleRow->addWidget(icon);
    titleRow->addWidget(titleText, 1);
    column->addWidget(title);
    column->addWidget(SettingsRows::caption(texts.detail, row));
    if (texts.fix) {
        QLabel *fix = SettingsRows::caption(*texts.fix, row);
        applyTone(fix, TextTone::Tertiary);
        fix->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(fix);
    }
    return row;
}

} // namespace

// The two status texts are found inside their status widgets by the object name passed to
// statusLabel, so refresh can change only the text while the whole status widget is shown or
// hidden.
ScanningSettings::ScanningSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_contactsCaption(SettingsRows::caption(
          u"Without Contacts access, the review queue shows phone numbers instead of names. If you've already "
          u"granted it but still see numbers, check that your contacts are in the vCard folder Velmo reads "
          u"(VELMO_CONTACTS_DIR, ~/.contacts unless set)."_s,
          this))
    , m_cadence(new QComboBox(this))
    , m_cadenceCaption(SettingsRows::caption({}, this))
    , m_keepAwake(new QCheckBox(u"Keep this computer awake for scanning"_s, this))
    , m_keepAwakeStatus(SettingsRows::statusLabel(u"bolt.circle"_s, {}, SystemColor::Green, u"keepAwakeStatus"_s, this))
    , m_keepAwakeText(m_keepAwakeStatus->findChild<QLabel *>(u"keepAwakeStatus"_s))
    , m_quietHours(new QCheckBox(u"Quiet hours — pause overnight scans, 10 PM–6 AM"_s, this))
    , m_lookback(new QComboBox(this))
    , m_lastScan(new QLabel(this))
    , m_lastScanError(SettingsRows::statusLabel(u"exclamationmark.triangle.fill"_s, {}, SystemColor::Orange,
                                                u"lastScanError"_s, this))
    , m_lastScanErrorText(m_lastScanError->findChild<QLabel *>(u"lastScanError"_s))
    , m_result(new QLabel(this))
    , m_scanNow(new QPushButton(symbolIcon(u"arrow.clockwise"), {}, this))
    , m_scanNote(SettingsRows::caption({}, this))
    , m_readiness(new QWidget(this))
    , m_readinessRows(new QVBoxLayout(m_readiness))
    , m_advancedToggle(new QToolButton(this))
    , m_lastScanTimer(Clock::current().createTimer(this))
{
    setObjectName(u"scanningSettings"_s);
    // Built first so m_advanced exists when the layout adds and hides it below.
    m_advanced = buildAdvanced();
    m_contactsCaption->setObjectName(u"contactsCaption"_s);
    m_cadence->setObjectName(u"cadencePicker"_s);
    m_cadenceCaption->setObjectName(u"cadenceCaption"_s);
    m_keepAwake->setObjectName(u"keepAwakeToggle"_s);
    m_quietHours->setObjectName(u"quietHoursToggle"_s);
    m_lookback->setObjectName(u"lookbackPicker"_s);
    m_lastScan->setObjectName(u"lastScanValue"_s);
    m_result->setObjectName(u"lastScanResult"_s);
    m_result->setWordWrap(true);
    m_scanNow->setObjectName(u"scanNowButton"_s);
    m_scanNote->setObjectName(u"manualScanNote"_s);
    m_readiness->setObjectName(u"readinessSection"_s);
    for (ScanCadence cadence : cadences)
        m_cadence->addItem(SettingsTexts::cadenceLabel(cadence));
    for (qint64 days : lookbacks)
        m_lookback->addItem(SettingsTexts::lookbackLabel(days));

    QBoxLayout *column = SettingsRows::column(this);
    // Filled in by accessRow through its out-parameter and connected further down, once the rows
    // exist.
    QPushButton *grantFda = nullptr;
    QPushButton *grantContacts = nullptr;
    // The database row opens the folder, as the tray and the scan notice do.
    column->addWidget(accessRow(u"Messages database"_s, u"fda"_s, u"Open the Messages folder →"_s, &grantFda));
    column->addWidget(accessRow(u"Contacts"_s, u"contacts"_s, u"Grant Access →"_s, &grantContacts));
    column->addWidget(m_contactsCaption);
    column->addWidget(SettingsRows::labelledRow(u"Scan cadence"_s, m_cadence, this));
    column->addWidget(m_cadenceCaption);
    column->addWidget(m_keepAwake);
    column->addWidget(SettingsRows::caption(
        u"Velmo stops this computer going to sleep when idle, so overnight scans keep running. Only while plugged "
        u"in — on battery Velmo lets it sleep normally. Your computer will use a little more power. This does not "
        u"work with the lid closed: a closed laptop does what your desktop's lid setting says, which by default is "
        u"to sleep unless an external display is connected."_s,
        this));
    column->addWidget(m_keepAwakeStatus);
    column->addWidget(m_quietHours);
    column->addWidget(SettingsRows::caption(
        u"Skips scheduled scans overnight. \"Scan now\" always works, and your morning velmo is unaffected."_s, this));
    column->addWidget(SettingsRows::labelledRow(u"Lookback window"_s, m_lookback, this));
    column->addWidget(SettingsRows::labelledRow(u"Last successful scan"_s, m_lastScan, this));
    column->addWidget(m_lastScanError);
    m_resultRow = SettingsRows::labelledRow(u"Result"_s, m_result, this);
    column->addWidget(m_resultRow);
    column->addWidget(LeadingButtonStyle::apply(m_scanNow, this));
    column->addWidget(m_scanNote);
    m_readinessRows->setContentsMargins(0, 4, 0, 0);
    m_readinessRows->setSpacing(4);
    column->addWidget(m_readiness);
    m_advancedToggle->setObjectName(u"advancedToggle"_s);
    m_advancedToggle->setText(u"Advanced"_s);
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setAutoRaise(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_advancedToggle, 0, Qt::AlignLeading);
    column->addWidget(m_advanced);
    m_advanced->setVisible(false);

    connect(grantFda, &QPushButton::clicked, this, [] { ScanBlockedNotice::openFullDiskAccessSettings(); });
    // The view is held by QPointer and checked both before and after the await, because it can be
    // destroyed while the access request is pending; afterwards settingsChanged is called so the
    // view can refresh the access rows.
    connect(grantContacts, &QPushButton::clicked, this, [view = QPointer<SettingsView>(&view)] {
        startDetached(u"settings contacts access"_s, [view]() -> QCoro::Task<> {
            if (!view)
                co_return;
            co_await view->appState().requestContactsAccess();
            if (view)
                view->settingsChanged();
        });
    });
    AppState *state = &view.appState();
    // Shared after-write action for cadence and quiet hours, since both change when the next scan
    // is due; the QPointer skips the call once AppState is gone.
    const auto scheduleScanTimer = [state = QPointer<AppState>(state)] {
        if (state)
            state->scheduleScanTimer();
    };
    connect(m_cadence, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::scanCadence, scheduleScanTimer)](int index) {
                if (index >= 0)
                    write(cadences[index]);
            });
    // Each toggle writes the setting and then asks the shared keep-awake object to re-evaluate.
    connect(m_keepAwake, &QCheckBox::toggled, this,
            view.bind(&VelmoSettings::keepAwakeEnabled, [] { KeepAwake::shared().reevaluate(); }));
    connect(m_quietHours, &QCheckBox::toggled, this, view.bind(&VelmoSettings::quietHoursEnabled, scheduleScanTimer));
    connect(m_lookback, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::lookbackDays)](int index) {
                if (index >= 0)
                    write(lookbacks[index]);
            });
    // Runs the scan as a detached task so the click returns at once; the state is checked first in
    // case it was destroyed.
    connect(m_scanNow, &QPushButton::clicked, this, [state = QPointer<AppState>(state)] {
        startDetached(u"settings scan now"_s, [state]() -> QCoro::Task<> {
            if (state)
                co_await state->scanNow(true);
        });
    });
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(open);
    });
    connect(m_lastScanTimer, &ClockTimer::timeout, this, &ScanningSettings::refreshLastScan);
    // Fires every lastScanRefreshSeconds (30) so the relative time keeps moving without a settings
    // change.
    m_lastScanTimer->start(std::chrono::seconds(lastScanRefreshSeconds), true);
    connect(&view, &SettingsView::changed, this, &ScanningSettings::refresh);
    // Shows the current settings and state before any change signal arrives.
    refresh();
}

// Builds an access row holding both a "Granted" status and a warning with the grant button;
// refresh shows exactly one of them. The widgets are stored in the fda members when name is "fda"
// and in the contacts members for any other name, so refresh needs accessRow to have run for both.
QWidget *ScanningSettings::accessRow(const QString &title, const QString &name, const QString &action,
                                    QPushButton **grant)
{
    auto *row = new QWidget(this);
    row->setObjectName(name + u"Row"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, row));
    line->addStretch(1);
    QWidget *granted = SettingsRows::statusLabel(u"checkmark.circle.fill"_s, u"Granted"_s, SystemColor::Green,
                                                 name + u"Granted"_s, row, TextStyle::Body);
    QWidget *missing = SettingsRows::statusLabel(u"exclamationmark.triangle.fill"_s, u"Not granted"_s,
                                                 SystemColor::Orange, name + u"NotGranted"_s, row, TextStyle::Body);
    *grant = new QPushButton(action, row);
    (*grant)->setObjectName(name + u"GrantButton"_s);
    auto *missingRow = new QWidget(row);
    auto *missingLine = new QHBoxLayout(missingRow);
    missingLine->setContentsMargins(0, 0, 0, 0);
    missingLine->addWidget(missing);
    missingLine->addWidget(*grant);
    line->addWidget(granted);
    line->addWidget(missingRow);
    (name == u"fda" ? m_fdaGranted : m_contactsGranted) = granted;
    (name == u"fda" ? m_fdaMissing : m_contactsMissing) = missingRow;
    return row;
}

// Lays out an accent icon beside a heading over body; body is reparented into the row, so the row
// owns it from here on.
QWidget *ScanningSettings::advancedRow(const QString &symbol, const QString &title, QWidget *body)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *icon = new SymbolView(symbol, 0, row);
    applyTextStyle(icon, TextStyle::Callout);
    applyAccentTone(icon);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *heading = new QLabel(title, row);
    applyTextStyle(heading, TextStyle::Callout, {QFont::Medium});
    texts->addWidget(heading);
    body->setParent(row);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    return row;
}

// The names field starts from the view's nicknames; edits go to the view at once, and only Return
// or the save button store them.
QWidget *ScanningSettings::buildAdvanced()
{
    auto *section = new QWidget(this);
    section->setObjectName(u"advancedSection"_s);
    QBoxLayout *column = SettingsRows::column(section);

    QLabel *capture = SettingsRows::caption(
        u"Text yourself — or have anyone text you — starting with “velmo -” and Velmo captures it no matter what "
        u"your filter would normally do. e.g. “velmo - pick me up at 3 tomorrow.”"_s,
        section);
    column->addWidget(advancedRow(u"text.bubble.fill"_s, u"Force-capture with “velmo -”"_s, capture));

    auto *editor = new QWidget(section);
    auto *rows = new QVBoxLayout(editor);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    rows->addWidget(SettingsRows::caption(
        u"Names or nicknames people call you, comma-separated. In group chats, a message that mentions one of these "
        u"is treated as directed at you. Your account name is always included."_s,
        editor));
    m_names = new QLineEdit(m_view.nicknames(), editor);
    m_names->setObjectName(u"groupChatNames"_s);
    m_names->setPlaceholderText(u"e.g. Sunny, boss, JT"_s);
    rows->addWidget(m_names);
    auto *save = new QPushButton(u"Save names"_s, editor);
    save->setObjectName(u"saveNamesButton"_s);
    applyTextStyle(save, TextStyle::Caption);
    rows->addWidget(LeadingButtonStyle::apply(save, editor));
    column->addWidget(advancedRow(u"person.3.fill"_s, u"Your names in group chats"_s, editor));

    // textEdited fires only on user edits, not on setText, so setting the field from code never
    // writes into the view.
    connect(m_names, &QLineEdit::textEdited, this, [this](const QString &text) { m_view.setNicknames(text); });
    connect(m_names, &QLineEdit::returnPressed, this, &ScanningSettings::saveGroupChatNames);
    connect(save, &QPushButton::clicked, this, &ScanningSettings::saveGroupChatNames);
    return section;
}

// Splits with SkipEmptyParts and no trimming, so "Sunny, boss" is stored as "Sunny" and " boss".
void ScanningSettings::saveGroupChatNames()
{
    // Blanks around each name and names left empty go in the store.
    ScanMemory::saveNicknames(m_view.nicknames().split(u',', Qt::SkipEmptyParts));
}

// The Messages database status is derived from readinessIssues containing an fdaMissing issue, and
// the Contacts status from contactsAuthorized; each shows one of its two widgets.
void ScanningSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    const AppState &state = m_view.appState();
    const QList<MacReadiness::Issue> issues = state.readinessIssues();
    const bool fdaMissing = std::any_of(issues.cbegin(), issues.cend(), [](const MacReadiness::Issue &issue) {
        return issue.kind() == Kind::fdaMissing;
    });
    const bool contacts = SettingsView::contactsAuthorized();
    m_fdaGranted->setVisible(!fdaMissing);
    m_fdaMissing->setVisible(fdaMissing);
    m_contactsGranted->setVisible(contacts);
    m_contactsMissing->setVisible(!contacts);
    m_contactsCaption->setVisible(!contacts);

    {
        // The blockers live in this inner scope so the inputs' signals come back before the rest
        // of refresh runs.
        const QSignalBlocker blockCadence(m_cadence);
        const QSignalBlocker blockLookback(m_lookback);
        const QSignalBlocker blockKeepAwake(m_keepAwake);
        const QSignalBlocker blockQuiet(m_quietHours);
        m_cadence->setCurrentIndex(indexIn(cadences, s.scanCadence));
        m_lookback->setCurrentIndex(indexIn(lookbacks, s.lookbackDays));
        m_keepAwake->setChecked(s.keepAwakeEnabled);
        m_quietHours->setChecked(s.quietHoursEnabled);
    }
    m_cadenceCaption->setText(SettingsTexts::cadenceCaption(s.scanCadence));
    const std::optional<QString> keepAwake = state.keepAwakeStatusText();
    // The keep-awake status is shown only while AppState has a text for it.
    m_keepAwakeStatus->setVisible(keepAwake.has_value());
    m_keepAwakeText->setText(keepAwake.value_or(QString()));

    refreshLastScan();
    // Hidden when there is no error; the prefixed text is set either way.
    m_lastScanError->setVisible(state.lastScanError().has_value());
    m_lastScanErrorText->setText(u"Last scan failed: "_s + state.lastScanError().value_or(QString()));
    m_resultRow->setVisible(state.lastScanSummary().has_value());
    m_result->setText(state.lastScanSummary().value_or(QString()));
    m_scanNow->setText(state.isScanning() ? u"Scanning…"_s : u"Scan now"_s);
    // Enabled only when no scan is running and a session exists.
    m_scanNow->setEnabled(!state.isScanning() && state.session().has_value());
    m_scanNote->setVisible(state.manualScanNote().has_value());
    m_scanNote->setText(state.manualScanNote().value_or(QString()));
    // Run on every refresh, but it rebuilds rows only when the listed issues change.
    rebuildReadiness();
}

// Shows the last successful scan as relative time, or "never" when there has been none.
void ScanningSettings::refreshLastScan()
{
    const std::optional<QDateTime> &last = m_view.appState().lastSuccessfulScanAt();
    m_lastScan->setText(last ? relativeTimeText(*last) : u"never"_s);
}

// Keeps the listed kinds and compares them with the list on screen, so rows are not torn down on
// every settings change. m_readinessBuilt makes the first call go through even when both lists are
// empty, so an empty section starts hidden.
void ScanningSettings::rebuildReadiness()
{
    QList<MacReadiness::Issue> kept = m_view.appState().readinessIssues();
    kept.removeIf([](const MacReadiness::Issue &issue) { return !listedHere(issue); });
    if (kept == m_shownIssues && m_readinessBuilt)
        return;
    m_shownIssues = kept;
    m_readinessBuilt = true;
    clearLayout(m_readinessRows);
    m_readiness->setVisible(!kept.isEmpty());
    if (kept.isEmpty())
        return;
    // The divider goes above the first row and is only added when there is at least one issue.
    auto *divider = new QFrame(m_readiness);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(u"color: palette(mid);"_s);
    m_readinessRows->addWidget(divider);
    for (const MacReadiness::Issue &issue : std::as_const(kept))
        m_readinessRows->addWidget(readinessRow(issue, m_readiness));
}

} // namespace velmo
