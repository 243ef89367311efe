/*
 * Every observable property of AppState is written through one helper, which stores the value and
 * emits the property's change signal only when the new value differs by ==. Lists, hashes, sets
 * and optionals are compared as whole values, so passing an equal copy emits nothing.
 * setIsAuditing is the only setter that does more than store and signal.
 */
#include "app_state/state/app_state.h"

namespace velmo {

namespace {

// Stores value and tells observers, only when it changed.
template<typename T>
void assign(AppState *state, T &field, const T &value, void (AppState::*changed)())
{
    // The field type needs ==. For doubles this is an exact comparison, and an unchanged value
    // returns here with no signal.
    if (field == value)
        return;
    field = value;
    // The field is stored before the signal goes out, so handlers read the new value.
    emit (state->*changed)();
}

} // namespace

void AppState::setSession(const std::optional<Session> &session)
{
    assign(this, m_session, session, &AppState::sessionChanged);
}

void AppState::setAuthMessage(const std::optional<QString> &message)
{
    assign(this, m_authMessage, message, &AppState::authMessageChanged);
}

void AppState::setHasOnboardedMac(bool onboarded)
{
    assign(this, m_hasOnboardedMac, onboarded, &AppState::hasOnboardedMacChanged);
}

void AppState::setAwaitingVerification(bool awaiting)
{
    assign(this, m_awaitingVerification, awaiting, &AppState::awaitingVerificationChanged);
}

void AppState::setResendCooldown(int seconds)
{
    // A cooldown passed again with the same number of seconds emits no signal.
    assign(this, m_resendCooldown, seconds, &AppState::resendCooldownChanged);
}

void AppState::setResendMessage(const std::optional<QString> &message)
{
    assign(this, m_resendMessage, message, &AppState::resendMessageChanged);
}

void AppState::setIsPasswordRecovery(bool recovery)
{
    assign(this, m_isPasswordRecovery, recovery, &AppState::isPasswordRecoveryChanged);
}

void AppState::setIsDeletingAccount(bool deleting)
{
    assign(this, m_isDeletingAccount, deleting, &AppState::isDeletingAccountChanged);
}

void AppState::setPendingCount(int count)
{
    // The count is kept apart from the pending list; checkInactivityPause reports this number in
    // its pause event and phone notice.
    assign(this, m_pendingCount, count, &AppState::pendingCountChanged);
}

void AppState::setLastScanAt(const std::optional<QDateTime> &at)
{
    assign(this, m_lastScanAt, at, &AppState::lastScanAtChanged);
}

void AppState::setLastSuccessfulScanAt(const std::optional<QDateTime> &at)
{
    assign(this, m_lastSuccessfulScanAt, at, &AppState::lastSuccessfulScanAtChanged);
}

void AppState::setLastScanError(const std::optional<QString> &error)
{
    // Passing none clears the error. finishScan does this after every scan that ends without one.
    assign(this, m_lastScanError, error, &AppState::lastScanErrorChanged);
}

void AppState::setIsScanning(bool scanning)
{
    assign(this, m_isScanning, scanning, &AppState::isScanningChanged);
}

void AppState::setScanProgress(const std::optional<QString> &progress)
{
    assign(this, m_scanProgress, progress, &AppState::scanProgressChanged);
}

void AppState::setIsAuditing(bool auditing)
{
    assign(this, m_isAuditing, auditing, &AppState::isAuditingChanged);
    // This runs whenever false is passed, even when the flag was already false and no signal went
    // out. runScanThatWaitedForAudit returns at once unless a scheduled scan is waiting.
    if (!auditing)
        runScanThatWaitedForAudit();
}

void AppState::setLastScanSummary(const std::optional<QString> &summary)
{
    assign(this, m_lastScanSummary, summary, &AppState::lastScanSummaryChanged);
}

void AppState::setLastScanReviewed(std::optional<int> reviewed)
{
    assign(this, m_lastScanReviewed, reviewed, &AppState::lastScanReviewedChanged);
}

void AppState::setLastScanFound(std::optional<int> found)
{
    assign(this, m_lastScanFound, found, &AppState::lastScanFoundChanged);
}

void AppState::setLastScanHadErrors(bool hadErrors)
{
    assign(this, m_lastScanHadErrors, hadErrors, &AppState::lastScanHadErrorsChanged);
}

void AppState::setNeedsFDA(bool needed)
{
    // readinessIssues reads the inverse of this flag as FDA granted, and finishScan's heartbeat
    // sends it.
    assign(this, m_needsFDA, needed, &AppState::needsFDAChanged);
}

void AppState::setScanPaused(bool paused)
{
    // Only the local flag is set here; checkInactivityPause writes the backend's copy separately.
    assign(this, m_scanPaused, paused, &AppState::scanPausedChanged);
}

void AppState::setManualScanNote(const std::optional<QString> &note)
{
    assign(this, m_manualScanNote, note, &AppState::manualScanNoteChanged);
}

void AppState::setPowerSnapshot(const std::optional<SleepSettings> &snapshot)
{
    // When no snapshot is set, readinessIssues uses a default SleepSettings.
    assign(this, m_powerSnapshot, snapshot, &AppState::powerSnapshotChanged);
}

void AppState::setCurrentVelmo(const std::optional<VelmoContent> &content)
{
    assign(this, m_currentVelmo, content, &AppState::currentVelmoChanged);
}

void AppState::setVelmoBusy(bool busy)
{
    assign(this, m_velmoBusy, busy, &AppState::velmoBusyChanged);
}

void AppState::setVelmoNotes(const QStringList &notes)
{
    assign(this, m_velmoNotes, notes, &AppState::velmoNotesChanged);
}

void AppState::setHomeWeather(const std::optional<VelmoWeather> &weather)
{
    assign(this, m_homeWeather, weather, &AppState::homeWeatherChanged);
}

void AppState::setWeatherLat(double latitude)
{
    // The latitude is compared exactly, so any tiny difference counts as a change and emits.
    assign(this, m_weatherLat, latitude, &AppState::weatherLatChanged);
}

void AppState::setWeatherLon(double longitude)
{
    assign(this, m_weatherLon, longitude, &AppState::weatherLonChanged);
}

void AppState::setPendingItems(const QList<PendingItem> &items)
{
    // The whole list is compared, so an item changed inside it also emits. checkInactivityPause
    // and refreshContactNames read this list.
    assign(this, m_pendingItems, items, &AppState::pendingItemsChanged);
}

void AppState::setPendingItemsLoadFailed(bool failed)
{
    assign(this, m_pendingItemsLoadFailed, failed, &AppState::pendingItemsLoadFailedChanged);
}

void AppState::setIsReloadingData(bool reloading)
{
    assign(this, m_isReloadingData, reloading, &AppState::isReloadingDataChanged);
}

void AppState::setAskRoute(const std::optional<AskRoute> &route)
{
    // answerAskRoute clears the question before it routes, so the question is not shown again
    // while routing runs.
    assign(this, m_askRoute, route, &AppState::askRouteChanged);
}

void AppState::setEnriching(const QSet<QUuid> &ids)
{
    // The purge and the demonstration teardown both reset this to an empty set.
    assign(this, m_enriching, ids, &AppState::enrichingChanged);
}

void AppState::setContactNames(const QHash<QString, QString> &names)
{
    // refreshContactNames passes a merged copy here, so a merge that adds nothing new emits no
    // signal.
    assign(this, m_contactNames, names, &AppState::contactNamesChanged);
}

void AppState::setBulkDismissed(const QList<PendingItem> &items)
{
    // undoDismiss reads this list and then empties it; closeBulkUndoWindow empties it when the
    // undo window ends.
    assign(this, m_bulkDismissed, items, &AppState::bulkDismissedChanged);
}

void AppState::setVelmoTasks(const QList<VelmoTask> &tasks)
{
    assign(this, m_velmoTasks, tasks, &AppState::velmoTasksChanged);
}

void AppState::setVelmoEvents(const QList<VelmoEvent> &events)
{
    assign(this, m_velmoEvents, events, &AppState::velmoEventsChanged);
}

void AppState::setAppleReminders(const QList<EventKitService::AppleReminder> &reminders)
{
    assign(this, m_appleReminders, reminders, &AppState::appleRemindersChanged);
}

void AppState::setAppleEvents(const QList<EventKitService::AppleCalendarEvent> &events)
{
    assign(this, m_appleEvents, events, &AppState::appleEventsChanged);
}

void AppState::setVelmoItemsLoadFailed(bool failed)
{
    assign(this, m_velmoItemsLoadFailed, failed, &AppState::velmoItemsLoadFailedChanged);
}

void AppState::setRecentlyCompleted(const QList<CompletedTask> &tasks)
{
    assign(this, m_recentlyCompleted, tasks, &AppState::recentlyCompletedChanged);
}

void AppState::setCompletionUndoText(const std::optional<QString> &text)
{
    assign(this, m_completionUndoText, text, &AppState::completionUndoTextChanged);
}

void AppState::setTaskToast(const std::optional<QString> &toast)
{
    assign(this, m_taskToast, toast, &AppState::taskToastChanged);
}

} // namespace velmo
