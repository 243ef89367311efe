#pragma once

#include "app_state/ask_route.h"
#include "app_state/completed_task.h"
#include "app_state/main_tab.h"
#include "backend/backend_configuration.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/messages/chat_database.h"
#include "mac/power/sleep_settings.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/velmo_content.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmo {

class ClockTimer;
class SupabaseService;

// The one state object of the running program: it owns the backend service,
// holds the session and everything the screens show, and carries out the
// user's actions. Screens read its properties, follow their change signals
// (sent after the value is stored, only when it changed) and call its
// methods; they keep no copy of what it owns.
//
// Created once by the shell and kept until the process ends, on the main
// thread: its coroutines may touch it after a suspension. Construction reads
// the stored tab and creates the backend service; it starts no timer, task or
// request. Operations live in app_state_<topic>.cpp files.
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

    // The recent lines of the chat a review item came from, as the Messages
    // reader gives them (at most 12 messages up to now). Empty, without
    // opening the database, when the item has no source id; empty on any
    // failure. The read runs off the main thread.
    QCoro::Task<QStringList> threadContext(PendingItem item) const;

signals:
    void sessionChanged();
    void authMessageChanged();
    void hasOnboardedMacChanged();
    void awaitingVerificationChanged();
    void resendCooldownChanged();
    void resendMessageChanged();
    void isPasswordRecoveryChanged();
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
        // Undoes the last task completion; empty when there is none.
        std::function<QCoro::Task<>()> completionUndo;
    };

    // Still to join this class as their types land: enrichments (item id to
    // ItemEnrichment) and enricher, the scanner over
    // environment().messagesDatabasePath, the digest generator and its daily
    // scheduler.

    const Environment m_environment;
    SupabaseService *m_supabase = nullptr; // owned (child)
    OnceGuards m_once;
    Handles m_handles;

    // Account and onboarding.
    std::optional<Session> m_session;
    std::optional<QString> m_authMessage;
    bool m_hasOnboardedMac = false;
    bool m_awaitingVerification = false;
    int m_resendCooldown = 0;
    std::optional<QString> m_resendMessage;
    bool m_isPasswordRecovery = false;

    // Scanning.
    int m_pendingCount = 0;
    std::optional<QDateTime> m_lastScanAt;
    std::optional<QDateTime> m_lastSuccessfulScanAt;
    std::optional<QString> m_lastScanError;
    bool m_isScanning = false;
    std::optional<QString> m_scanProgress;
    bool m_isAuditing = false;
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
