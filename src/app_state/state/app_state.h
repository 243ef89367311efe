#pragma once

#include "app_state/state/ask_route.h"
#include "app_state/tasks/completed_task.h"
#include "app_state/rules/main_tab.h"
#include "app_state/tasks/ui_task.h"
#include "backend/backend_configuration.h"
#include "backend/error_reporter.h"
#include "backend/wire/item_update.h"
#include "extraction/ledgers/item_enrichment.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/mac_readiness.h"
#include "mac/messages/chat_database.h"
#include "mac/power/sleep_settings.h"
#include "platform/notifier.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/daily_velmo.h"
#include "records/digest/velmo_content.h"
#include "records/review/category.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"
#include "scanner/run/scan_result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AuthEventFeed;
class AwayMessageSending;
class AwayService;
class ClockTimer;
class ScannerService;
class SupabaseService;

// The one state object of the running program: it owns the backend service,
// holds the session and everything the screens show, and carries out the
// user's actions. Screens read its properties, follow their change signals
// (sent after the value is stored, only when it changed) and call its
// methods; they keep no copy of what it owns.
//
// Lives on the main thread. Its owner may destroy it while its coroutines are
// suspended, so every coroutine of the class takes a QPointer to the state on
// entry and, after each suspension, returns without touching the state once
// that pointer is null; tasks nobody awaits start through startDetached.
// Construction reads the stored tab and creates the backend service; it
// starts no timer, task or request. Operations live in app_state_<topic>.cpp
// files.
class AppState final : public QObject
{
    Q_OBJECT

    // Account and onboarding.
    Q_PROPERTY(std::optional<velmo::AppState::Session> session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(std::optional<QString> authMessage READ authMessage WRITE setAuthMessage NOTIFY authMessageChanged)
    Q_PROPERTY(bool hasOnboardedMac READ hasOnboardedMac WRITE setHasOnboardedMac NOTIFY hasOnboardedMacChanged)
    Q_PROPERTY(bool awaitingVerification READ awaitingVerification WRITE setAwaitingVerification
                   NOTIFY awaitingVerificationChanged)
    Q_PROPERTY(int resendCooldown READ resendCooldown WRITE setResendCooldown NOTIFY resendCooldownChanged)
    Q_PROPERTY(std::optional<QString> resendMessage READ resendMessage WRITE setResendMessage NOTIFY resendMessageChanged)
    Q_PROPERTY(bool isPasswordRecovery READ isPasswordRecovery WRITE setIsPasswordRecovery
                   NOTIFY isPasswordRecoveryChanged)
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount WRITE setIsDeletingAccount
                   NOTIFY isDeletingAccountChanged)

    // Scanning.
    Q_PROPERTY(int pendingCount READ pendingCount WRITE setPendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(std::optional<QDateTime> lastScanAt READ lastScanAt WRITE setLastScanAt NOTIFY lastScanAtChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSuccessfulScanAt READ lastSuccessfulScanAt WRITE setLastSuccessfulScanAt
                   NOTIFY lastSuccessfulScanAtChanged)
    Q_PROPERTY(std::optional<QString> lastScanError READ lastScanError WRITE setLastScanError NOTIFY lastScanErrorChanged)
    Q_PROPERTY(bool isScanning READ isScanning WRITE setIsScanning NOTIFY isScanningChanged)
    Q_PROPERTY(std::optional<QString> scanProgress READ scanProgress WRITE setScanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(bool isAuditing READ isAuditing WRITE setIsAuditing NOTIFY isAuditingChanged)
    Q_PROPERTY(std::optional<QString> lastScanSummary READ lastScanSummary WRITE setLastScanSummary
                   NOTIFY lastScanSummaryChanged)
    Q_PROPERTY(std::optional<int> lastScanReviewed READ lastScanReviewed WRITE setLastScanReviewed
                   NOTIFY lastScanReviewedChanged)
    Q_PROPERTY(std::optional<int> lastScanFound READ lastScanFound WRITE setLastScanFound NOTIFY lastScanFoundChanged)
    Q_PROPERTY(bool lastScanHadErrors READ lastScanHadErrors WRITE setLastScanHadErrors NOTIFY lastScanHadErrorsChanged)
    Q_PROPERTY(bool needsFDA READ needsFDA WRITE setNeedsFDA NOTIFY needsFDAChanged)
    Q_PROPERTY(bool scanPaused READ scanPaused WRITE setScanPaused NOTIFY scanPausedChanged)
    Q_PROPERTY(std::optional<QString> manualScanNote READ manualScanNote WRITE setManualScanNote
                   NOTIFY manualScanNoteChanged)
    Q_PROPERTY(std::optional<velmo::SleepSettings> powerSnapshot READ powerSnapshot WRITE setPowerSnapshot
                   NOTIFY powerSnapshotChanged)

    // The digest and home weather.
    Q_PROPERTY(std::optional<velmo::VelmoContent> currentVelmo READ currentVelmo WRITE setCurrentVelmo
                   NOTIFY currentVelmoChanged)
    Q_PROPERTY(bool velmoBusy READ velmoBusy WRITE setVelmoBusy NOTIFY velmoBusyChanged)
    Q_PROPERTY(QStringList velmoNotes READ velmoNotes WRITE setVelmoNotes NOTIFY velmoNotesChanged)
    Q_PROPERTY(std::optional<velmo::VelmoWeather> homeWeather READ homeWeather WRITE setHomeWeather
                   NOTIFY homeWeatherChanged)
    Q_PROPERTY(double weatherLat READ weatherLat WRITE setWeatherLat NOTIFY weatherLatChanged)
    Q_PROPERTY(double weatherLon READ weatherLon WRITE setWeatherLon NOTIFY weatherLonChanged)

    // The review queue.
    Q_PROPERTY(QList<velmo::PendingItem> pendingItems READ pendingItems WRITE setPendingItems NOTIFY pendingItemsChanged)
    Q_PROPERTY(bool pendingItemsLoadFailed READ pendingItemsLoadFailed WRITE setPendingItemsLoadFailed
                   NOTIFY pendingItemsLoadFailedChanged)
    Q_PROPERTY(bool isReloadingData READ isReloadingData WRITE setIsReloadingData NOTIFY isReloadingDataChanged)
    Q_PROPERTY(std::optional<velmo::AskRoute> askRoute READ askRoute WRITE setAskRoute NOTIFY askRouteChanged)
    Q_PROPERTY(QSet<QUuid> enriching READ enriching WRITE setEnriching NOTIFY enrichingChanged)
    Q_PROPERTY(QHash<QString, QString> contactNames READ contactNames WRITE setContactNames NOTIFY contactNamesChanged)
    Q_PROPERTY(QList<velmo::PendingItem> bulkDismissed READ bulkDismissed WRITE setBulkDismissed
                   NOTIFY bulkDismissedChanged)

    // Tasks and calendars.
    Q_PROPERTY(QList<velmo::VelmoTask> velmoTasks READ velmoTasks WRITE setVelmoTasks NOTIFY velmoTasksChanged)
    Q_PROPERTY(QList<velmo::VelmoEvent> velmoEvents READ velmoEvents WRITE setVelmoEvents NOTIFY velmoEventsChanged)
    Q_PROPERTY(QList<velmo::EventKitService::AppleReminder> appleReminders READ appleReminders WRITE setAppleReminders
                   NOTIFY appleRemindersChanged)
    Q_PROPERTY(QList<velmo::EventKitService::AppleCalendarEvent> appleEvents READ appleEvents WRITE setAppleEvents
                   NOTIFY appleEventsChanged)
    Q_PROPERTY(bool velmoItemsLoadFailed READ velmoItemsLoadFailed WRITE setVelmoItemsLoadFailed
                   NOTIFY velmoItemsLoadFailedChanged)
    Q_PROPERTY(QList<velmo::CompletedTask> recentlyCompleted READ recentlyCompleted WRITE setRecentlyCompleted
                   NOTIFY recentlyCompletedChanged)
    Q_PROPERTY(std::optional<QString> completionUndoText READ completionUndoText WRITE setCompletionUndoText
                   NOTIFY completionUndoTextChanged)
    Q_PROPERTY(std::optional<QString> taskToast READ taskToast WRITE setTaskToast NOTIFY taskToastChanged)

    // Navigation.
    Q_PROPERTY(velmo::MainTab selectedMainTab READ selectedMainTab WRITE setSelectedMainTab
                   NOTIFY selectedMainTabChanged)

public:
    // The signed-in account.
    struct Session
    {
        QUuid userId{};
        // Empty when the account has none.
        QString email{};

        bool operator==(const Session &) const = default;
    };

    // What the state is made over: by default the user's Messages database
    // and the build's backend. Tests point it at fixtures and fakes.
    struct Environment
    {
        QString messagesDatabasePath = ChatDatabase::defaultPath();
        BackendConfiguration backend = BackendConfiguration::fromBuildSettings();
    };

    // The key under which the selected tab is kept between runs.
    static constexpr auto lastTabKey = "mac.lastTab";

    AppState();
    explicit AppState(Environment environment, QObject *parent = nullptr);
    ~AppState() override;

    const Environment &environment() const { return m_environment; }
    // The backend service, created with the state; screens call it directly.
    SupabaseService &supabase() const { return *m_supabase; }

    // Account and onboarding.
    const std::optional<Session> &session() const { return m_session; }
    void setSession(const std::optional<Session> &session);
    const std::optional<QString> &authMessage() const { return m_authMessage; }
    void setAuthMessage(const std::optional<QString> &message);
    bool hasOnboardedMac() const { return m_hasOnboardedMac; }
    void setHasOnboardedMac(bool onboarded);
    bool awaitingVerification() const { return m_awaitingVerification; }
    void setAwaitingVerification(bool awaiting);
    int resendCooldown() const { return m_resendCooldown; }
    void setResendCooldown(int seconds);
    const std::optional<QString> &resendMessage() const { return m_resendMessage; }
    void setResendMessage(const std::optional<QString> &message);
    bool isPasswordRecovery() const { return m_isPasswordRecovery; }
    void setIsPasswordRecovery(bool recovery);
    // Whether an account deletion runs (deleteAccount sets it).
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    void setIsDeletingAccount(bool deleting);

    // Scanning.
    int pendingCount() const { return m_pendingCount; }
    void setPendingCount(int count);
    const std::optional<QDateTime> &lastScanAt() const { return m_lastScanAt; }
    void setLastScanAt(const std::optional<QDateTime> &at);
    const std::optional<QDateTime> &lastSuccessfulScanAt() const { return m_lastSuccessfulScanAt; }
    void setLastSuccessfulScanAt(const std::optional<QDateTime> &at);
    const std::optional<QString> &lastScanError() const { return m_lastScanError; }
    void setLastScanError(const std::optional<QString> &error);
    bool isScanning() const { return m_isScanning; }
    void setIsScanning(bool scanning);
    const std::optional<QString> &scanProgress() const { return m_scanProgress; }
    void setScanProgress(const std::optional<QString> &progress);
    bool isAuditing() const { return m_isAuditing; }
    void setIsAuditing(bool auditing);
    const std::optional<QString> &lastScanSummary() const { return m_lastScanSummary; }
    void setLastScanSummary(const std::optional<QString> &summary);
    std::optional<int> lastScanReviewed() const { return m_lastScanReviewed; }
    void setLastScanReviewed(std::optional<int> reviewed);
    std::optional<int> lastScanFound() const { return m_lastScanFound; }
    void setLastScanFound(std::optional<int> found);
    bool lastScanHadErrors() const { return m_lastScanHadErrors; }
    void setLastScanHadErrors(bool hadErrors);
    bool needsFDA() const { return m_needsFDA; }
    void setNeedsFDA(bool needed);
    bool scanPaused() const { return m_scanPaused; }
    void setScanPaused(bool paused);
    const std::optional<QString> &manualScanNote() const { return m_manualScanNote; }
    void setManualScanNote(const std::optional<QString> &note);
    // The last idle-sleep and power-source probe; none before the first.
    // Readers take none as SleepSettings{} (unknown, on mains power).
    const std::optional<SleepSettings> &powerSnapshot() const { return m_powerSnapshot; }
    void setPowerSnapshot(const std::optional<SleepSettings> &snapshot);

    // The digest and home weather.
    const std::optional<VelmoContent> &currentVelmo() const { return m_currentVelmo; }
    void setCurrentVelmo(const std::optional<VelmoContent> &content);
    bool velmoBusy() const { return m_velmoBusy; }
    void setVelmoBusy(bool busy);
    const QStringList &velmoNotes() const { return m_velmoNotes; }
    void setVelmoNotes(const QStringList &notes);
    const std::optional<VelmoWeather> &homeWeather() const { return m_homeWeather; }
    void setHomeWeather(const std::optional<VelmoWeather> &weather);
    double weatherLat() const { return m_weatherLat; }
    void setWeatherLat(double latitude);
    double weatherLon() const { return m_weatherLon; }
    void setWeatherLon(double longitude);

    // The review queue.
    const QList<PendingItem> &pendingItems() const { return m_pendingItems; }
    void setPendingItems(const QList<PendingItem> &items);
    bool pendingItemsLoadFailed() const { return m_pendingItemsLoadFailed; }
    void setPendingItemsLoadFailed(bool failed);
    bool isReloadingData() const { return m_isReloadingData; }
    void setIsReloadingData(bool reloading);
    const std::optional<AskRoute> &askRoute() const { return m_askRoute; }
    void setAskRoute(const std::optional<AskRoute> &route);
    // Review items whose enrichment is running.
    const QSet<QUuid> &enriching() const { return m_enriching; }
    void setEnriching(const QSet<QUuid> &ids);
    // Contact display names by message handle.
    const QHash<QString, QString> &contactNames() const { return m_contactNames; }
    void setContactNames(const QHash<QString, QString> &names);
    // The items of the last bulk dismissal, kept for undo.
    const QList<PendingItem> &bulkDismissed() const { return m_bulkDismissed; }
    void setBulkDismissed(const QList<PendingItem> &items);

    // Tasks and calendars.
    const QList<VelmoTask> &velmoTasks() const { return m_velmoTasks; }
    void setVelmoTasks(const QList<VelmoTask> &tasks);
    const QList<VelmoEvent> &velmoEvents() const { return m_velmoEvents; }
    void setVelmoEvents(const QList<VelmoEvent> &events);
    const QList<EventKitService::AppleReminder> &appleReminders() const { return m_appleReminders; }
    void setAppleReminders(const QList<EventKitService::AppleReminder> &reminders);
    const QList<EventKitService::AppleCalendarEvent> &appleEvents() const { return m_appleEvents; }
    void setAppleEvents(const QList<EventKitService::AppleCalendarEvent> &events);
    bool velmoItemsLoadFailed() const { return m_velmoItemsLoadFailed; }
    void setVelmoItemsLoadFailed(bool failed);
    // Newest first.
    const QList<CompletedTask> &recentlyCompleted() const { return m_recentlyCompleted; }
    void setRecentlyCompleted(const QList<CompletedTask> &tasks);
    const std::optional<QString> &completionUndoText() const { return m_completionUndoText; }
    void setCompletionUndoText(const std::optional<QString> &text);
    const std::optional<QString> &taskToast() const { return m_taskToast; }
    void setTaskToast(const std::optional<QString> &toast);

    // Navigation. Every assignment, changed or not, also keeps the tab for
    // the next run (selectTab).
    MainTab selectedMainTab() const { return m_selectedMainTab; }
    void setSelectedMainTab(MainTab tab);
    // Stores the selected tab's name under "mac.lastTab".
    void selectTab();

    // User activity on this machine, read by the inactivity pause. Stores the
    // date under "mac.lastUserOpen"; none removes the key.
    void stampLastUserOpen(const std::optional<QDateTime> &date);
    // None when absent or not a date.
    std::optional<QDateTime> lastUserOpenDate() const;

    // Start-up, the session and the timers (app_state_start.cpp, app_state_session.cpp,
    // app_state_timers.cpp, app_state_scheduler.cpp). No coroutine of this class throws.

    // Once, after launching: the session, the access probe, the scheduler,
    // the scan timer and, when signed in, the heartbeat and phone timers,
    // the schema probe, the reload, the launch pause lift and the launch scan.
    QCoro::Task<> start();
    // Creates and starts the daily digest scheduler once.
    void startVelmoScheduler();
    // Tells the daily scheduler today's digest exists.
    void markDigestRanToday();
    // (Re)creates the scan timer from the current settings.
    void scheduleScanTimer();
    void startHeartbeatTimer();
    void startScanRequestTimer();
    // The timers' work; each tick's task holds the state weakly.
    QCoro::Task<> scheduledScanTick(int minutes, ScanCadence cadence);
    QCoro::Task<> heartbeatTick();
    QCoro::Task<> scanRequestTick();
    // Whether a paused scan may run: lifted elsewhere, or the phone was open
    // in the last ten minutes.
    QCoro::Task<bool> pauseLiftedRemotely();
    static constexpr auto lastHandledScanRequestKey = "mac.lastHandledScanRequest";
    // The newest phone scan request obeyed; the distant past when none.
    static QDateTime readLastHandledScanRequest();

    // Logs the keychain in use, the legacy keychain entries and the running
    // binary, then restores the session; start() begins with it.
    void logStartupDiagnostics();
    // Takes the session from the backend client. The first call also starts
    // the auth-event listener and the session-expiry probe and offers the old
    // device-wide onboarded flag to the signed-in user; later calls only
    // refresh session and hasOnboardedMac.
    void restoreSession();
    // hasOnboardedMac from the signed-in user's flag on this machine; false
    // when signed out. Only a stored Boolean counts.
    void refreshOnboardedFlag();

    // Loads (app_state_loads.cpp).

    // The start-up reload: the three loads together, up to three attempts
    // 3 s apart while the queue fails.
    QCoro::Task<> reloadAll();
    QCoro::Task<> refreshPendingCount();
    QCoro::Task<> loadLatestDigest();
    // The first 100 pending items without the stale and junk ones (which are
    // dismissed on the backend), in queue order; restarts the enrichment.
    QCoro::Task<> loadPendingItems();
    // Sends this machine's filter settings and model capabilities to the
    // profile row.
    QCoro::Task<> publishFilterConfig();
    QCoro::Task<> resumeScanningIfPaused(QString reason);
    // Generates today's digest now; one generation at a time.
    QCoro::Task<> generateVelmoNow();
    // The same for a velmo://generate link, which any web page can open: at
    // most one generation per cooldown, as for manual scans.
    QCoro::Task<> generateVelmoFromLink();
    // The daily scheduler's fire action.
    QCoro::Task<> fireScheduledDigest();

    // Account, onboarding and profile (app_state_account.cpp, app_state_profile.cpp,
    // app_state_purge.cpp). Failures become a notice.

    QCoro::Task<> signIn(QString email, QString password);
    QCoro::Task<> signUp(QString email, QString password, QString firstName, QString zipCode);
    QCoro::Task<> sendMagicLink(QString email);
    QCoro::Task<> resendConfirmation(QString email);
    // Starts or restarts the 60 s countdown before the next resend.
    void startResendCooldown();
    QCoro::Task<> handleAuthCallback(QUrl url);
    QCoro::Task<> sendPasswordReset(QString email);
    QCoro::Task<> applyPasswordResetLink(QUrl url);
    QCoro::Task<> updatePassword(QString newPassword);
    QCoro::Task<> cancelPasswordRecovery();
    QCoro::Task<> saveProfile(AIFilterTier tier, FilterSensitivity sensitivity);
    QCoro::Task<> updateAccount(QString firstName, QString zipCode);
    QCoro::Task<> signOut();
    // Refused in the demonstration with a notice: nothing is sent and the
    // lists stay as they are.
    QCoro::Task<> deleteAllData();
    // One at a time: a call while one runs returns at once. The
    // demonstration has no account to delete: refused with a notice, and
    // nothing reaches the backend or the keyring.
    QCoro::Task<> deleteAccount();
    // The account's first name, else the name part of the e-mail, words
    // capitalised; empty when neither is known.
    QString userDisplayName() const;

    // Sets this machine's onboarded flag for the signed-in user and writes the
    // profile row with onboarding completed.
    QCoro::Task<> completeOnboarding();
    // Upserts the signed-in user's profile row; nothing without a user or
    // for the demonstration account. A failure is only logged.
    QCoro::Task<> writeProfileRow(AIFilterTier tier, FilterSensitivity sensitivity, bool onboardingCompleted);
    // Whether the signed-in e-mail is the build's demonstration address.
    bool isDemoAccount() const;
    // Whether this is the demonstration: the run offers the offline
    // demonstration, or the demonstration account is signed in.
    bool isDemonstration() const;
    // The planning tools' switch as the screens read it: the stored setting,
    // or on, unstored, while the demonstration account is signed in, so a
    // newcomer sees what the switch turns on.
    bool chiefOfStaffEnabled() const;

    // Removes every per-account key and the enrichments held here.
    void purgeLocalAccountData(const QString &reason);
    // Drops what the demonstration session made in memory; this machine's
    // stored data belongs to whichever real account uses it, and stays.
    void forgetDemonstration();

    // Scanning (app_state_scan.cpp, app_state_readiness.cpp, app_state_scan_audit.cpp).

    // The one entry to a scan, scheduled (manual false) or asked for. In the
    // demonstration only the demonstration's scan runs; signed out, the scan
    // is refused (refusedForDemonstration).
    QCoro::Task<> scanNow(bool manual);
    ScannerService &scanner() const { return *m_scanner; }
    // The current timers; none before they are started.
    ClockTimer *scanTimer() const { return m_handles.scanTimer; }
    ClockTimer *heartbeatTimer() const { return m_handles.heartbeatTimer; }
    ClockTimer *scanRequestTimer() const { return m_handles.scanRequestTimer; }
    // Whether the Messages database opens read-only, probed off the main
    // thread; always true in the demonstration, which never opens it.
    QCoro::Task<bool> probeMessagesAccess() const;

    // Probes the Messages database again (off the main thread); needsFDA is
    // false in the demonstration, without a probe.
    QCoro::Task<> recheckFullDiskAccess();

    // "Last scan 3:05 PM · 2 actionable · 40 reviewed"; none before a scan.
    std::optional<QString> lastScanStatusLine() const;
    bool hasScanProblem() const { return m_needsFDA || m_lastScanError.has_value(); }

    // The inactivity pause and readiness.
    static constexpr qint64 inactivityLimitSeconds = 259200;
    // After a scheduled scan: pauses scanning when items have waited three
    // days and nobody was active here, on the phone or in the review queue.
    QCoro::Task<> checkInactivityPause();
    // Cheap enough for every redraw: no system bus round trip.
    QList<MacReadiness::Issue> readinessIssues() const;
    bool readinessSummaryForOnboarding() const;
    std::optional<MacReadiness::Issue> topReadinessIssue() const;
    std::optional<QString> keepAwakeStatusText() const;
    // One informational error_logs row, straight to the backend.
    QCoro::Task<> recordInfoEvent(QString event, QString reason);

    // The audit run over the Messages database, the backend service and the
    // user's name, started from the filter decision view: one run at a time
    // (guarded by isAuditing, a second call meanwhile does nothing), saved
    // where the save panel says; the outcome lands in authMessage. Refused
    // while a scan runs, and no scan starts while it runs: both count their
    // cloud calls in the one call window of the process. Refused in the
    // demonstration, which opens no Messages database.
    QCoro::Task<> exportScanAudit();
    // The headless audit of "velmo --export-audit <path>": writes the
    // workbook to path and prints one "audit-export: …" line through
    // printLine (standard output when empty). True when the file was written.
    // Touches neither isAuditing nor authMessage.
    QCoro::Task<bool> exportScanAuditHeadless(QString path, std::function<void(const QString &)> printLine = {});
    // Everything the backend holds for the signed-in user, saved unchanged as
    // one JSON file where the save panel says; the outcome lands in
    // authMessage, a cancel leaves it as it was.
    QCoro::Task<> exportUserData();
    // Today's cloud calls and estimated cost per provider as a CSV file, saved
    // where the save panel says; the outcome lands in authMessage.
    QCoro::Task<> exportCloudUsage();

    // Seams for the parts of a scan's follow-ups that reach the desktop or
    // the Messages app; tests install recorders.
    // Posts the local new-items notice; by default nothing.
    using NewItemsNotice = std::function<void(int count)>;
    void setNewItemsNotice(NewItemsNotice notice) { m_scanSeams.newItemsNotice = std::move(notice); }
    // The away cycle's sender over the Messages database; by default the
    // Messages app with a 90 s confirmation window, looking every 3 s.
    using AwaySenderFactory = std::function<std::shared_ptr<AwayMessageSending>(const ChatDatabase &)>;
    void setAwaySenderFactory(AwaySenderFactory factory) { m_scanSeams.awaySender = std::move(factory); }
    // Runs the demonstration scan when the signed-in account is the
    // demonstration account and answers true; false (nothing done) for any
    // other account. By default standardDemoScanRunner.
    using DemoScanRunner = std::function<QCoro::Task<bool>(AppState &, bool manual)>;
    void setDemoScanRunner(DemoScanRunner runner) { m_scanSeams.demoScan = std::move(runner); }
    // Asks isDemoAccount() and, for that account, runs runDemoScan.
    static DemoScanRunner standardDemoScanRunner();
    // The demonstration account's scan (app_state_demo.cpp): the first one of
    // a session fills the lists and the digest from fixtures; later ones find
    // nothing new and keep what the user did with them. Sets the scan status
    // without suspending, so isScanning is set and cleared in one run. Reads
    // no database, sends nothing and leaves the manual-scan cooldown alone.
    void runDemoScan(bool manual);
    // The offline demonstration session just taken: re-checks access (never
    // missing for this account) and runs one scheduled demo scan, which also
    // fills the session's table copy.
    void takeOfflineDemoSession();
    // This process's memory footprint in bytes; by default its resident size.
    using FootprintReader = std::function<std::optional<qint64>()>;
    void setFootprintReader(FootprintReader reader) { m_scanSeams.footprint = std::move(reader); }
    // Tick and start-up tasks still running, in every state of the process.
    static int backgroundTasksRunning();
    // Replaces the scanner (tests); the state takes ownership.
    void setScanner(ScannerService *scanner);

    // The digest and the day (app_state_home.cpp).

    // The own tasks, then the reminders, due by the end of today.
    QList<UITask> todayTaskRows() const;
    // Own events on today plus calendar events that start today.
    int todayEventCount() const;
    // The coordinates from the user's ZIP code or the settings, and the
    // digest's weather or the current forecast.
    QCoro::Task<> refreshHomeWeather();
    // Writes the widgets' summary of the day.
    void saveWidgetSnapshot();

    // The review queue (app_state_review.cpp, app_state_enrichment.cpp,
    // app_state_thread_context.cpp). A failure ends in authMessage and a debug-log line.

    // Approving routes by the routing mode, which asks only about "To-Do"
    // and "Calendar"; "Calendar" makes an event, any other destination
    // ("To-Do", "Work") a reminder or own task in the default list, and the
    // item is recorded under its name.
    QCoro::Task<> approveItem(PendingItem item, Category destination, std::optional<QString> editedText);
    // The queued items among ids, in queue order, one after another.
    QCoro::Task<> approveSelected(QSet<QUuid> ids, Category destination);
    // Routes the item of the open question; nothing without one.
    QCoro::Task<> answerAskRoute(bool toOwnLists);
    // Creates the reminder, event or own row, then marks the item routed.
    // A failed creation leaves the item pending.
    QCoro::Task<> routeItem(PendingItem item, Category destination, bool toOwnLists,
                            std::optional<QString> editedText);
    // The draft sheet's reminder or event, created as drafted. Without a
    // date a reminder has no due date and an event starts in an hour.
    QCoro::Task<> createInAppleApp(PendingItem item, bool asEvent, QString title, std::optional<QDateTime> date,
                                   std::optional<QString> notes);
    // Writes the patch; on success the item leaves the queue. False when the
    // backend refused or could not be reached.
    QCoro::Task<bool> setItemStatus(SupabaseService::ItemUpdate update, PendingItem item);
    // Dismisses the queued items among ids and opens a 5 s undo window.
    QCoro::Task<> dismissItems(QSet<QUuid> ids);
    // Brings back the items of the open undo window whose "pending" write
    // succeeded, and re-sorts the queue.
    QCoro::Task<> undoDismiss();
    QCoro::Task<> markAlreadyDone(PendingItem item);

    // "Velmoed N new item(s)", opening the review queue when tapped; posted
    // only when notifications are authorized. Touches no state.
    static void postNewItemsNotification(Notifier::AuthorizationStatus status, int count, Notifier &notifier);

    // Merges the contact names of the loaded items' senders into contactNames;
    // nothing in the demonstration, which reads no contacts.
    QCoro::Task<> refreshContactNames();
    // Asks for Contacts access the first time; after that shows where access
    // is granted (the address book's folder). Nothing in the demonstration.
    QCoro::Task<> requestContactsAccess();

    // The recent lines of the chat a review item came from, as the Messages
    // reader gives them (at most 12 messages up to now). Empty, without
    // opening the database, when the item has no source id or in the
    // demonstration; empty on any failure. The read runs off the main thread.
    QCoro::Task<QStringList> threadContext(PendingItem item) const;

    // Enrichment: each review item's summary and category, judged once per
    // item on this machine and cached.
    using ItemJudge = std::function<QCoro::Task<ItemEnrichment>(QString text)>;
    const QHash<QUuid, ItemEnrichment> &enrichments() const { return m_enrichments; }
    // Stops the running enrichment before its next item and starts one over
    // the current pendingItems.
    void enrichPendingItems();
    QCoro::Task<> enrichItems(QList<PendingItem> items);
    QString enrichmentFor(const PendingItem &item) const;
    bool isEnrichmentPending(const QUuid &id) const;
    // A contact tag, else Work signals of the sender or the text, else the
    // enrichment's category, else Personal.
    QString suggestedCategory(const PendingItem &item) const;
    // Replaces the judge (by default the on-device judgment of the text).
    void setItemJudge(ItemJudge judge) { m_itemJudge = std::move(judge); }

    // Tasks and calendars (app_state_task_loads.cpp, app_state_tasks.cpp). A failure ends
    // in authMessage and a debug-log line.

    // The calendars and reminders gateway: the process-wide one unless a
    // caller (tests, a demo) put another in place; none restores it.
    EventKitService eventKit() const;
    void useEventKit(std::optional<EventKitService> service);

    // Reminders and today's events afresh (each only when its setting is
    // on), then the recently completed list.
    QCoro::Task<> refreshAppleItems();
    // Own open tasks and own events; signed out, both become empty.
    QCoro::Task<> loadOwnTasksAndEvents();

    // The last day's completed own tasks and reminders, newest first.
    QCoro::Task<> loadRecentlyCompleted();
    // Shows text with an undo action for 3 s, replacing the previous one.
    void showCompletionUndo(const QString &text, std::function<QCoro::Task<>()> undo);
    QCoro::Task<> completeReminder(EventKitService::AppleReminder reminder);
    QCoro::Task<> setOwnTaskCompleted(VelmoTask task);
    QCoro::Task<> undoCompletion();
    QCoro::Task<> deleteOwnTask(VelmoTask task);
    // Shows text in taskToast for 2.5 s, replacing the previous one.
    void showTaskToast(const QString &text);
    // Moves the row to target's day, keeping an own task's time of day; the
    // row loses its priority mark and its manual position. An own task the
    // backend refuses to move keeps both, and the task notice says why.
    QCoro::Task<> rescheduleTask(UITask row, QDateTime target);
    // priority "high", "low", or none to clear; toast shown on success, the
    // reason in the task notice when the backend or the list refuses.
    QCoro::Task<> setTaskPriority(UITask row, std::optional<QString> priority, std::optional<QString> toast);
    // Stores each own row's position in ids (reminders count as positions).
    QCoro::Task<> saveOwnTaskOrder(QStringList ids);

signals:
    void sessionChanged();
    void authMessageChanged();
    void hasOnboardedMacChanged();
    void awaitingVerificationChanged();
    void resendCooldownChanged();
    void resendMessageChanged();
    void isPasswordRecoveryChanged();
    void isDeletingAccountChanged();
    void pendingCountChanged();
    void lastScanAtChanged();
    void lastSuccessfulScanAtChanged();
    void lastScanErrorChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void isAuditingChanged();
    void lastScanSummaryChanged();
    void lastScanReviewedChanged();
    void lastScanFoundChanged();
    void lastScanHadErrorsChanged();
    void needsFDAChanged();
    void scanPausedChanged();
    void manualScanNoteChanged();
    void powerSnapshotChanged();
    void currentVelmoChanged();
    void velmoBusyChanged();
    void velmoNotesChanged();
    void homeWeatherChanged();
    void weatherLatChanged();
    void weatherLonChanged();
    void pendingItemsChanged();
    void pendingItemsLoadFailedChanged();
    void isReloadingDataChanged();
    void askRouteChanged();
    void enrichingChanged();
    void contactNamesChanged();
    void bulkDismissedChanged();
    void velmoTasksChanged();
    void velmoEventsChanged();
    void appleRemindersChanged();
    void appleEventsChanged();
    void velmoItemsLoadFailedChanged();
    void recentlyCompletedChanged();
    void completionUndoTextChanged();
    void taskToastChanged();
    void selectedMainTabChanged();

private:
    // Once-per-process guards of the session restore; they only go from false
    // to true.
    struct OnceGuards
    {
        bool authListenerStarted = false;
        bool didAdoptLegacyOnboardingFlag = false;
    };

    // Timers and task handles, children of the state made from
    // Clock::current(); none until their work starts. A coroutine that must
    // be replaced checks a run counter after each co_await instead of being
    // cancelled.
    struct Handles
    {
        ClockTimer *scanTimer = nullptr;
        ClockTimer *heartbeatTimer = nullptr;       // 1800 s
        ClockTimer *scanRequestTimer = nullptr;     // 60 s, the phone's requests
        ClockTimer *resendTimer = nullptr;          // counts resendCooldown down
        ClockTimer *bulkUndoTask = nullptr;         // ends the bulk dismissal's undo window
        ClockTimer *completionUndoTask = nullptr;   // hides the completion undo bar
        ClockTimer *taskToastTask = nullptr;        // clears taskToast
        quint64 enrichRun = 0;                      // the running enrichment's generation
        QHash<QUuid, quint64> enrichingRun;         // the run that put each id in enriching
        // Undoes the last task completion; empty when there is none.
        std::function<QCoro::Task<>()> completionUndo;
    };

    struct ScanSeams
    {
        NewItemsNotice newItemsNotice;
        AwaySenderFactory awaySender;
        DemoScanRunner demoScan;
        FootprintReader footprint;
    };

    // Acts on the auth events the feed keeps, oldest first.
    void takeAuthEvents();
    // Logs, reports (when severity is given) and sets authMessage; for a
    // request the program's quit ended, only logs that it did.
    void accountFailure(const QString &code, const std::exception &error, const QString &userText,
                        std::optional<ErrorReporter::Severity> severity);
    // The steps after the scanner returned; isScanning holds until they end.
    QCoro::Task<> finishScan(ScanResult result, bool manual);
    // True while an audit runs: a manual scan gets a note, a scheduled one
    // is kept for when the audit ends.
    bool refusedForAudit(bool manual);
    // True in the demonstration, whose own scan did not run (signed out):
    // the scan is refused with a line in the debug log, and in the manual
    // scan note when it was asked for by hand.
    bool refusedForDemonstration(bool manual);
    // Starts the scheduled scan an audit held back, if any.
    void runScanThatWaitedForAudit();
    // One away service per cycle or poll, over the Messages database.
    std::unique_ptr<AwayService> makeAwayService() const;
    QCoro::Task<> finishRoute(PendingItem item, SupabaseService::ItemUpdate update, bool ownLists,
                              std::optional<QString> editedText);
    // (Re)starts a one-shot window timer of this object's that calls close.
    void restartWindow(ClockTimer *&timer, std::chrono::milliseconds length, void (AppState::*close)());
    // Offline generation: today's fixture digest, stored and published; no
    // feed or model is asked. Ends the busy state generateVelmoNow set.
    QCoro::Task<> storeDemoDigest();
    // The stored row of a demonstration digest for today.
    DailyVelmo demoDigestRow(const VelmoContent &content) const;
    void closeBulkUndoWindow();
    void closeCompletionUndo();
    void closeTaskToast();

    const Environment m_environment;
    SupabaseService *m_supabase = nullptr; // owned (child)
    ScannerService *m_scanner = nullptr;   // owned (child)
    std::optional<EventKitService> m_eventKit;
    std::unique_ptr<AuthEventFeed> m_authEvents; // from the first session restore
    OnceGuards m_once;
    Handles m_handles;
    ScanSeams m_scanSeams;
    bool m_schedulerStarted = false;
    // Whether this session's demonstration fixtures are in place.
    bool m_demoSeeded = false;

    // Account and onboarding.
    std::optional<Session> m_session;
    std::optional<QString> m_authMessage;
    bool m_hasOnboardedMac = false;
    bool m_awaitingVerification = false;
    int m_resendCooldown = 0;
    std::optional<QString> m_resendMessage;
    bool m_isPasswordRecovery = false;
    bool m_isDeletingAccount = false;
    // Sign-out events still to come from demonstration sessions: those leave
    // the stored settings alone.
    int m_demonstrationSignOuts = 0;

    // Scanning.
    int m_pendingCount = 0;
    std::optional<QDateTime> m_lastScanAt;
    std::optional<QDateTime> m_lastSuccessfulScanAt;
    std::optional<QString> m_lastScanError;
    bool m_isScanning = false;
    // An away cycle or a pass over the phone's away requests is running. A
    // send can wait up to its confirmation window, longer than the poll
    // interval; a second pass meanwhile could answer the same person again.
    bool m_awayRunning = false;
    std::optional<QString> m_scanProgress;
    bool m_isAuditing = false;
    bool m_scanWaitsForAudit = false; // a scheduled scan fell due during the audit
    std::optional<QString> m_lastScanSummary;
    std::optional<int> m_lastScanReviewed;
    std::optional<int> m_lastScanFound;
    bool m_lastScanHadErrors = false;
    bool m_needsFDA = false;
    bool m_scanPaused = false;
    std::optional<QString> m_manualScanNote;
    std::optional<SleepSettings> m_powerSnapshot;

    // The digest and home weather.
    std::optional<VelmoContent> m_currentVelmo;
    bool m_velmoBusy = false;
    QStringList m_velmoNotes;
    std::optional<VelmoWeather> m_homeWeather;
    double m_weatherLat = 0;
    double m_weatherLon = 0;

    // The review queue.
    QList<PendingItem> m_pendingItems;
    bool m_pendingItemsLoadFailed = false;
    bool m_isReloadingData = false;
    std::optional<AskRoute> m_askRoute;
    QSet<QUuid> m_enriching;
    QHash<QString, QString> m_contactNames;
    QList<PendingItem> m_bulkDismissed;
    QHash<QUuid, ItemEnrichment> m_enrichments;
    ItemJudge m_itemJudge;

    // Tasks and calendars.
    QList<VelmoTask> m_velmoTasks;
    QList<VelmoEvent> m_velmoEvents;
    QList<EventKitService::AppleReminder> m_appleReminders;
    QList<EventKitService::AppleCalendarEvent> m_appleEvents;
    bool m_velmoItemsLoadFailed = false;
    QList<CompletedTask> m_recentlyCompleted;
    std::optional<QString> m_completionUndoText;
    std::optional<QString> m_taskToast;

    // Navigation.
    MainTab m_selectedMainTab = MainTab::home;
};

} // namespace velmo
