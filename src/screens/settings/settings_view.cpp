/*
 * Builds the settings form: a fixed-width scroll area of eight collapsible groups, each filled by
 * its own group widget that reads and writes through this view, with a write-failure line stacked
 * above it. The view keeps a working copy of the stored settings plus state the groups share:
 * account fields, reminder lists, cap, usage and login item. It rereads them when it appears or
 * the application becomes active. Each settingsChanged recomputes every group's summary through
 * SettingsTexts, then emits changed so the rows redraw. Account edits go to AppState in detached
 * tasks, either on request with an outcome notice or quietly when the application goes to the
 * background. The asynchronous work holds QPointers, so it stops when the view or state is gone.
 */
#include "screens/settings/settings_view.h"

#include "app_state/state/app_state.h"
#include "away/away_state_store.h"
#include "backend/supabase_service.h"
#include "foundation/detached_task.h"
#include "foundation/time/clock.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/messages/contact_resolver.h"
#include "mac/power/sleep_settings.h"
#include "platform/defaults_store.h"
#include "scanner/settling/scan_memory.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/review/away_log_view.h"
#include "screens/settings/controls/focus_wheel_guard.h"
#include "screens/settings/groups/about_settings.h"
#include "screens/settings/groups/account_settings.h"
#include "screens/settings/groups/away_mode_settings.h"
#include "screens/settings/groups/filtering_settings.h"
#include "screens/settings/groups/logs_settings_view.h"
#include "screens/settings/groups/morning_settings.h"
#include "screens/settings/groups/review_queue_settings.h"
#include "screens/settings/groups/scanning_settings.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/groups/tasks_settings.h"

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The table's order must match Group's enumerators, since group() indexes m_groups by the enum's
// value.
struct GroupSpec
{
    QString title;
    QString symbol;
    QString objectName;
};

// Titles and symbols in form order.
const GroupSpec groupSpecs[] = {
    {u"Account"_s, u"person.crop.circle"_s, u"accountGroup"_s},
    {u"Scanning"_s, u"tray.full"_s, u"scanningGroup"_s},
    {u"Filtering"_s, u"line.3.horizontal.decrease.circle"_s, u"filteringGroup"_s},
    {u"Review queue"_s, u"tray.and.arrow.down"_s, u"reviewQueueGroup"_s},
    {u"Tasks & calendar"_s, u"checklist"_s, u"tasksGroup"_s},
    {u"Morning Velmo"_s, u"sun.horizon"_s, u"morningGroup"_s},
    {u"Away mode"_s, u"airplane"_s, u"awayGroup"_s},
    {u"About & data"_s, u"info.circle"_s, u"aboutGroup"_s},
};

// Blanks and tabs go from both ends; line breaks stay.
QString trimmedOfBlanks(const QString &text)
{
    // Unlike QString::trimmed, only spaces and tabs count as blanks, so " Ann\n\t" becomes
    // "Ann\n".
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString storedNicknames()
{
    // A stored value of any other type, or none, gives an empty field; a list such as {"Al",
    // "Bea"} shows as "Al, Bea".
    const QVariant stored = DefaultsStore::standard().value(QLatin1String(ScanMemory::nicknamesKey));
    if (stored.typeId() != QMetaType::QStringList)
        return {};
    return stored.toStringList().join(u", "_s);
}

} // namespace

// handleAppear reads the settings, account, lists and cap again, but the nicknames and task week
// preferences are read only here.
SettingsView::SettingsView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_away(&AwayStateStore::shared())
    , m_s(VelmoSettings::load())
    , m_dailyCap(CloudBudget::dailyCapUSD())
    , m_nicknames(storedNicknames())
    , m_taskWeekView(TaskViewPrefs::weekView())
    , m_taskWeekStart(TaskViewPrefs::weekStart())
    , m_scroll(new QScrollArea(this))
    , m_writeFailure(new OutcomeNotice(this))
{
    setObjectName(u"SettingsView"_s);

    auto *form = new QWidget;
    form->setObjectName(u"settingsForm"_s);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // Groups are appended in groupSpecs order, so m_groups at index i is the group for Group value
    // i.
    for (const GroupSpec &spec : groupSpecs) {
        auto *group = new SettingsGroup(spec.title, spec.symbol, form);
        group->setObjectName(spec.objectName);
        column->addWidget(group);
        m_groups.append(group);
    }
    column->addStretch(1);

    // Content is set only once all eight groups are in m_groups, so group() finds each one by its
    // enum value.
    group(Group::account)->setContent(new AccountSettings(*this));
    group(Group::scanning)->setContent(new ScanningSettings(*this));
    group(Group::filtering)->setContent(new FilteringSettings(*this));
    group(Group::reviewQueue)->setContent(new ReviewQueueSettings(*this));
    group(Group::tasks)->setContent(new TasksSettings(*this));
    group(Group::morning)->setContent(new MorningSettings(*this));
    auto *away = new AwayModeSettings(*this);
    group(Group::away)->setContent(away);
    // Only the away group gets a header accessory, made by its own content widget.
    group(Group::away)->setAccessory(away->makeAccessory());
    group(Group::about)->setContent(new AboutSettings(*this));
    // The wheel scrolls the form; it changes a setting only through the
    // control the user clicked or tabbed into.
    FocusWheelGuard::guardControlsIn(form);

    m_scroll->setObjectName(u"settingsScroll"_s);
    m_scroll->setWidget(form);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFixedWidth(formWidth);
    // Neither the viewport nor the form fills a background, so whatever lies behind them shows
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    // Above the form, so it shows whichever group the change was made in.
    m_writeFailure->setObjectName(u"settingsWriteFailure"_s);
    m_writeFailure->setFixedWidth(formWidth);
    m_writeFailure->setContentsMargins(16, 8, 16, 0);
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_writeFailure);
    stack->addWidget(m_scroll, 1);
    auto *centre = new QHBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    // The stretches on either side centre the fixed-width stack in a wider window.
    centre->addStretch(1);
    centre->addLayout(stack);
    centre->addStretch(1);

    // Another account's name must never be shown, nor saved onto it.
    connect(&m_state, &AppState::sessionChanged, this, &SettingsView::loadAccount);
    // Deleted from another view, the account leaves nothing to confirm here.
    connect(&m_state, &AppState::sessionChanged, this, [this] {
        if (!m_state.session() && m_deleteAccountAlert)
            m_deleteAccountAlert->reject();
    });
    connect(&m_state, &AppState::isDeletingAccountChanged, this, &SettingsView::updateDeleteAccountAlert);
    connect(&DefaultsStore::standard(), &DefaultsStore::writeFailureChanged, this, &SettingsView::showWriteFailure);
    // Any of these changes can alter a summary or a row, so each one recomputes the headers and
    // emits changed.
    for (auto signal : {&AppState::sessionChanged, &AppState::needsFDAChanged, &AppState::powerSnapshotChanged,
                        &AppState::isScanningChanged, &AppState::lastSuccessfulScanAtChanged,
                        &AppState::lastScanErrorChanged, &AppState::lastScanSummaryChanged,
                        &AppState::manualScanNoteChanged})
        connect(&m_state, signal, this, &SettingsView::settingsChanged);
    connect(m_away, &AwayStateStore::isOnChanged, this, &SettingsView::settingsChanged);
    connect(m_away, &AwayStateStore::endsAtChanged, this, &SettingsView::settingsChanged);
    // last starts as the state when the view is built, and each call swaps in the new state, so
    // only moves into or out of Active act; a repeated signal for the same state does nothing.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this, last = QGuiApplication::applicationState()](Qt::ApplicationState now) mutable {
                const Qt::ApplicationState before = std::exchange(last, now);
                // A hidden view reads everything afresh when it next appears.
                if (now == Qt::ApplicationActive && before != Qt::ApplicationActive && isVisible())
                    handleBecomeActive();
                else if (before == Qt::ApplicationActive && now != Qt::ApplicationActive)
                    handleResignActive();
            });

    // The summaries and the failure line are drawn once before any signal arrives.
    updateHeaders();
    showWriteFailure();
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const
{
    return {formWidth, formHeight};
}

SettingsGroup *SettingsView::group(Group which) const
{
    // QList::value gives nullptr for an index outside the list.
    return m_groups.value(int(which));
}

QDialog *SettingsView::logSheet() const
{
    return m_logSheet;
}

QDialog *SettingsView::awayLogSheet() const
{
    return m_awayLogSheet;
}

bool SettingsView::contactsAuthorized()
{
    return ContactResolver::shared().authorizationStatus() == ContactStore::AuthorizationStatus::Authorized;
}

void SettingsView::reloadSettings()
{
    m_s = VelmoSettings::load();
    settingsChanged();
}

void SettingsView::setAwayPermissionMessage(const std::optional<QString> &message)
{
    m_awayPermissionMessage = message;
    settingsChanged();
}

void SettingsView::showWriteFailure()
{
    // Read afresh: writes on other threads may tell their outcomes late.
    const QString failure = DefaultsStore::standard().writeFailure();
    // An empty failure text clears the line; the second argument marks the outcome as a failure.
    if (failure.isEmpty())
        m_writeFailure->showOutcome(std::nullopt, false);
    else
        m_writeFailure->showOutcome(u"Couldn't save your settings: "_s + failure
                                        + u". Changes last until Velmo quits unless it can write the file again."_s,
                                    true);
}

void SettingsView::settingsChanged()
{
    // Headers come first, so groups that redraw on changed already see the new summaries.
    updateHeaders();
    emit changed();
}

void SettingsView::updateHeaders()
{
    std::optional<QString> email;
    // Signed out, email stays empty and the summary reads "Not signed in".
    if (const std::optional<AppState::Session> &session = m_state.session())
        email = session->email;
    group(Group::account)->setSummary(SettingsTexts::accountSummary(email));

    const QList<MacReadiness::Issue> issues = m_state.readinessIssues();
    // Only the FDA issue changes the scanning summary; any top readiness issue, or Contacts off,
    // marks the group for attention.
    const bool fdaMissing = std::any_of(issues.cbegin(), issues.cend(), [](const MacReadiness::Issue &issue) {
        return issue.kind() == MacReadiness::Issue::Kind::fdaMissing;
    });
    const bool contacts = contactsAuthorized();
    group(Group::scanning)->setSummary(SettingsTexts::scanningSummary(fdaMissing, contacts, m_s.scanCadence));
    group(Group::scanning)->setNeedsAttention(m_state.topReadinessIssue().has_value() || !contacts);

    group(Group::filtering)->setSummary(SettingsTexts::filteringSummary(m_s));
    group(Group::reviewQueue)->setSummary(SettingsTexts::reviewSummary(m_s));
    group(Group::tasks)->setSummary(SettingsTexts::tasksSummary(m_s));
    // The clock is read once, so the morning and away summaries use the same zone.
    const Clock &clock = Clock::current();
    group(Group::morning)->setSummary(SettingsTexts::morningSummary(m_s, clock.now(), clock.timeZone()));
    group(Group::away)->setSummary(SettingsTexts::awaySummary(m_away->isOn(), m_away->endsAt(), clock.timeZone()));
    group(Group::away)->setNeedsAttention(m_away->isOn());
    group(Group::about)->setSummary(SettingsTexts::aboutSummary());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock is no new appearance.
    if (event->spontaneous())
        return;
    handleAppear();
    // Today's usage is read only on a real show; handleBecomeActive does not read it.
    loadUsageToday();
}

void SettingsView::runAction(const QString &name, OutcomeNotice *notice, const QStringList &successes,
                             std::function<QCoro::Task<>(AppState &)> action, std::function<void(bool)> done)
{
    // The notice starts empty, so an action that sets none (a cancelled save
    // panel) shows nothing, and an outcome worded as the last one still counts.
    m_state.setAuthMessage(std::nullopt);
    if (notice)
        notice->showOutcome(std::nullopt, false);
    startAction(name, notice, successes, std::move(action), std::move(done));
}

void SettingsView::startAction(const QString &name, OutcomeNotice *notice, const QStringList &successes,
                               std::function<QCoro::Task<>(AppState &)> action, std::function<void(bool)> done)
{
    // The task holds QPointers rather than the view: a state destroyed during the action ends it
    // quietly, and a notice that is gone is only skipped, so done still runs.
    startDetached(name, [state = QPointer<AppState>(&m_state), notice = QPointer<OutcomeNotice>(notice), successes,
                         action = std::move(action), done = std::move(done)]() -> QCoro::Task<> {
        if (!state)
            co_return;
        co_await action(*state);
        // Checked again after the await, because the state may have been destroyed while the
        // action ran.
        if (!state)
            co_return;
        const std::optional<QString> outcome = state->authMessage();
        // Success needs a message that starts with one of successes; no message counts as a
        // failure, while "Account updated." followed by more text counts as a success.
        const bool succeeded = outcome && std::any_of(successes.cbegin(), successes.cend(), [&](const QString &start) {
                                   return outcome->startsWith(start);
                               });
        if (notice)
            notice->showOutcome(outcome, !succeeded);
        if (done)
            done(succeeded);
    });
}

void SettingsView::followNotice(OutcomeNotice *notice)
{
    // The notice is the connection's context, so the connection goes when the notice is destroyed;
    // each change of the state's message is passed to follow.
    connect(&m_state, &AppState::authMessageChanged, notice,
            [this, notice] { notice->follow(m_state.authMessage()); });
}

void SettingsView::handleAppear()
{
    m_s = VelmoSettings::load();
    // Activations while hidden read nothing; the away state catches up here.
    m_away->sync(m_s);
    // A name typed before the view was hidden is still to be saved.
    if (!m_accountEdited)
        loadAccount();
    // The lists load off the main thread and arrive later with their own redraw; the
    // settingsChanged below still draws the old lists.
    loadReminderLists();
    m_dailyCap = CloudBudget::dailyCapUSD();
    refreshBackgroundState();
    settingsChanged();
}

// Missing metadata reads as an empty string; the edited mark and send count reset, so an edit made
// under the previous session is not sent at the next switch away.
void SettingsView::loadAccount()
{
    m_firstName = m_state.supabase().userMetadataString(u"first_name"_s).value_or(QString());
    m_zip = m_state.supabase().userMetadataString(u"zip_code"_s).value_or(QString());
    m_accountEdited = false;
    m_accountSends = 0;
}

// Each edit resets the send count, so the new pair gets its own accountSendsPerEdit tries at
// switches away.
void SettingsView::setFirstName(const QString &name)
{
    m_firstName = name;
    m_accountEdited = true;
    m_accountSends = 0;
}

void SettingsView::setZip(const QString &zip)
{
    m_zip = zip;
    m_accountEdited = true;
    m_accountSends = 0;
}

void SettingsView::handleResignActive()
{
    // With accountSendsPerEdit at 2, an edit goes out this way at most twice, and never while an
    // earlier save is still running.
    if (m_accountEdited && m_accountSavesRunning == 0 && m_accountSends < accountSendsPerEdit)
        saveAccount();
}

void SettingsView::saveAccount(OutcomeNotice *notice)
{
    // Only the check and the send use the trimmed name; m_firstName keeps the text as typed, which
    // done compares against.
    const QString name = trimmedOfBlanks(m_firstName);
    // Signed out there is no account to update: the call could only fail and
    // put a failure notice up at every switch to another application.
    if (name.isEmpty() || !m_state.session())
        return;
    const QString updated = u"Account updated."_s;
    // The counters change only after the early return, so a skipped save uses up no try.
    ++m_accountSends;
    ++m_accountSavesRunning;
    auto action = [name, zip = m_zip](AppState &state) { return state.updateAccount(name, zip); };
    // done holds the pair as typed at send time and lowers the running count whether or not the
    // save succeeded.
    auto done = [self = QPointer<SettingsView>(this), typed = m_firstName, zip = m_zip](bool saved) {
        if (!self)
            return;
        --self->m_accountSavesRunning;
        // Refused, the typed pair stays to be saved later, and is not read
        // over when the view appears again.
        if (saved && self->m_firstName == typed && self->m_zip == zip)
            self->m_accountEdited = false;
    };
    if (notice) {
        runAction(u"settings account save"_s, notice, {updated}, std::move(action), std::move(done));
        return;
    }
    // Nobody asked for this save, and no line of its own shows it: the line
    // another outcome shows stays. Only an earlier save's success goes, out
    // of date now that the pair was edited again, so this one's still counts.
    if (m_state.authMessage().value_or(QString()).startsWith(updated))
        m_state.setAuthMessage(std::nullopt);
    startAction(u"settings account save"_s, nullptr, {updated}, std::move(action), std::move(done));
}

void SettingsView::handleBecomeActive()
{
    // Like handleAppear, but it never reloads the account fields.
    m_s = VelmoSettings::load();
    m_away->sync(m_s);
    loadReminderLists();
    m_dailyCap = CloudBudget::dailyCapUSD();
    refreshBackgroundState();
    settingsChanged();
}

void SettingsView::loadReminderLists()
{
    startDetached(u"settings reminder lists"_s,
                  [self = QPointer<SettingsView>(this), service = m_state.eventKit()]() -> QCoro::Task<> {
                      // service is captured by value into both the task and the worker lambda, so
                      // the thread works on its own copy.
                      QStringList titles =
                          co_await QtConcurrent::run([service] { return service.reminderListTitles(); });
                      // Identical titles skip the redraw, and a destroyed view drops the result.
                      if (!self || self->m_reminderLists == titles)
                          co_return;
                      self->m_reminderLists = std::move(titles);
                      self->settingsChanged();
                  });
}

void SettingsView::refreshBackgroundState()
{
    // The login item's status is read synchronously; the sleep probe is awaited in a detached task
    // and stored in the state, whose powerSnapshotChanged is connected to settingsChanged.
    m_loginItem = LoginItemService::uiState(LoginItemService::status());
    startDetached(u"settings sleep probe"_s, [state = QPointer<AppState>(&m_state)]() -> QCoro::Task<> {
        const SleepSettings probed = co_await probeSleepSettingsInBackground();
        if (state)
            state->setPowerSnapshot(probed);
    });
}

void SettingsView::setLaunchAtLogin(bool on)
{
    // Trying Velmo neither adds nor removes the user's own autostart entry.
    if (m_state.isDemonstration())
        m_loginItem = LoginItemService::uiState(LoginItemService::status());
    else
        m_loginItem = on ? LoginItemService::registerApp() : LoginItemService::unregisterApp();
    settingsChanged();
}

void SettingsView::setDailyCap(double cap)
{
    m_dailyCap = cap;
    // The view keeps cap as given while the stored value is clamped, so a cap above
    // maximumDailyCapUSD is stored as the maximum; nothing here emits changed.
    DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey),
                                       std::clamp(cap, CloudBudget::minimumDailyCapUSD, CloudBudget::maximumDailyCapUSD));
}

void SettingsView::loadUsageToday()
{
    // Emits changed without recomputing the headers, since no summary shows usage.
    m_usageToday = CloudBudget::loadDay(Clock::current().now());
    emit changed();
}

void SettingsView::openLogs()
{
    // An open sheet is raised rather than opened a second time; the QPointer turns null once its
    // dialog is destroyed.
    if (m_logSheet) {
        m_logSheet->raise();
        return;
    }
    m_logSheet = LogsSettingsView::makeSheet(this);
    m_logSheet->open();
}

void SettingsView::openAwayLog()
{
    if (m_awayLogSheet) {
        m_awayLogSheet->raise();
        return;
    }
    auto *log = new AwayLogView(&m_state, this);
    // Deleted on close, so m_awayLogSheet empties and the next call makes a new view.
    log->setAttribute(Qt::WA_DeleteOnClose);
    m_awayLogSheet = log;
    log->open();
}

} // namespace velmo
