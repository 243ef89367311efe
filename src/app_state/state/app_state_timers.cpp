/*
 * Sets up the state's three repeating timers (scan, heartbeat and scan request) and the coroutine
 * ticks they run. Each timer is built by makeTickTimer, which guards the state with a QPointer and
 * runs every tick as a detached task. replaceTimer stops the old timer first, so a reschedule does
 * not leave two timers running. Every tick checks the state again after each await and returns if
 * it is gone. The scan tick refreshes access and power, follows cadence, pause and quiet-hours
 * rules, then scans; the request tick runs the away passes, then any scan the phone asked for.
 */
#include "app_state/state/app_state.h"

#include "foundation/detached_task.h"
#include "app_state/rules/scan_cadence.h"
#include "app_state/state/stored_date_p.h"
#include "away/away_service.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/settings/stored_enum.h"
#include "mac/power/keep_awake.h"
#include "platform/defaults_store.h"
#include "platform/instance_lock.h"
#include "scanner/run/scan_timer_owners.h"

#include <QCoro/QCoroFuture>

#include <chrono>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The label used in the log line; a value outside the three cases gives an empty text.
QString cadenceLabel(ScanCadence cadence)
{
    switch (cadence) {
    case ScanCadence::every15Min:
        return u"Every 15 minutes"_s;
    case ScanCadence::hourly:
        return u"Hourly"_s;
    case ScanCadence::thrice:
        return u"3× daily"_s;
    }
    return {};
}

// Another process that scans this account on a timer of its own: the
// application holding the instance lock of this data folder, when that is
// not this process. A demonstration keeps a folder of its own; forwarding
// launches, intents and batch jobs take no lock.
QList<qint32> otherScanningProcesses()
{
    // Reports only a lock holder that is not this process, with its process id narrowed to 32
    // bits.
    if (const std::optional<qint64> holder = InstanceLock::otherHolder(appDataDirectory()))
        return {qint32(*holder)};
    return {};
}

// A repeating timer of the state's clock whose ticks start work on the state
// while it exists; a tick never keeps the state alive.
template<typename Work>
ClockTimer *makeTickTimer(AppState *state, const QString &name, std::chrono::seconds interval, Work work)
{
    ClockTimer *timer = Clock::current().createTimer(state);
    // The connection's context is the state, so ticks stop arriving once it is destroyed. The
    // guard is checked again inside the task because the work runs as a separate task after the
    // tick has fired.
    QObject::connect(timer, &ClockTimer::timeout, state, [guard = QPointer<AppState>(state), name, work] {
        if (guard)
            startDetached(name, [guard, work]() -> QCoro::Task<> {
                if (guard)
                    co_await work(guard.data());
            });
    });
    timer->start(interval, true);
    return timer;
}

// Stops the timer in field, if any, and stores next. deleteLater keeps the old timer alive until
// control returns to the event loop, since a reschedule can come from a task that this same timer
// started.
void replaceTimer(ClockTimer *&field, ClockTimer *next)
{
    if (field) {
        field->stop();
        field->deleteLater();
    }
    field = next;
}

} // namespace

void AppState::scheduleScanTimer()
{
    // The cadence and poll minutes are read fresh from the settings on each call.
    replaceTimer(m_handles.scanTimer, nullptr);
    const VelmoSettings settings = VelmoSettings::load();
    const ScanCadence cadence = settings.scanCadence;
    const int minutes = scanCadenceMinutes(cadence);
    // minutes and cadence are captured, so each tick can tell whether the setting changed after
    // this timer was scheduled.
    m_handles.scanTimer = makeTickTimer(this, u"scan tick"_s, std::chrono::minutes(minutes),
                                        [minutes, cadence](AppState *state) {
                                            return state->scheduledScanTick(minutes, cadence);
                                        });
    debugLog(u"Scan timer: "_s + cadenceLabel(cadence) + u" (poll "_s + QString::number(minutes) + u" min"_s
             + (settings.awayModeEnabled ? u" — AWAY cadence"_s : QString()) + u")."_s);

    // Registers this state as a scan timer owner and logs a warning from secondScanTimerWarning
    // when another process holding this data folder's lock also scans.
    const QList<qint32> others = otherScanningProcesses();
    ScanTimerOwners::shared().insert(this);
    if (const std::optional<QString> warning = secondScanTimerWarning(minutes, others))
        debugLog(*warning);
    debugLog(u"away config (not necessarily active): "_s + awayTuningSummary());
}

void AppState::startHeartbeatTimer()
{
    // Starts a power probe and a first heartbeat right away, then ticks every 1800 seconds (30
    // minutes).
    replaceTimer(m_handles.heartbeatTimer, nullptr);
    // The probe runs a tool with a time limit: off the main thread.
    startDetached(u"power probe"_s, [this]() -> QCoro::Task<> {
        // The pointer is taken before the await, so a state destroyed during the probe is not
        // touched afterwards.
        QPointer<AppState> self(this);
        const SleepSettings power = co_await probeSleepSettingsInBackground();
        if (self)
            setPowerSnapshot(power);
    });
    KeepAwake::shared().observePowerSource();
    KeepAwake::shared().reevaluate();
    // This first heartbeat sends the opposite of m_needsFDA as it stands, without a fresh probe.
    startDetached(u"heartbeat"_s, [this] { return m_supabase->sendHeartbeat(!m_needsFDA); });
    m_handles.heartbeatTimer = makeTickTimer(this, u"heartbeat tick"_s, std::chrono::seconds(1800),
                                             [](AppState *state) { return state->heartbeatTick(); });
}

void AppState::startScanRequestTimer()
{
    // Polls for remote requests every 60 seconds.
    replaceTimer(m_handles.scanRequestTimer, nullptr);
    m_handles.scanRequestTimer = makeTickTimer(this, u"scan request tick"_s, std::chrono::seconds(60),
                                               [](AppState *state) { return state->scanRequestTick(); });
}

QCoro::Task<> AppState::scheduledScanTick(int minutes, ScanCadence cadence)
{
    QPointer<AppState> self(this);
    // A tick that finds a scan running, or no session, does nothing, and the skipped slot is not
    // made up later.
    if (m_isScanning || !m_session)
        co_return;
    const bool canRead = co_await probeMessagesAccess();
    if (!self)
        co_return;
    // m_needsFDA equal to canRead means the flag is out of date, so it is written only when its
    // value changes.
    if (m_needsFDA == canRead)
        setNeedsFDA(!canRead);
    const SleepSettings power = co_await probeSleepSettingsInBackground();
    if (!self)
        co_return;
    setPowerSnapshot(power);
    // Without access, the power snapshot is still refreshed, but no scan runs.
    if (!canRead)
        co_return;

    const int current = scanCadenceMinutes(VelmoSettings::load().scanCadence);
    // For example, a timer scheduled at 60 minutes whose tick finds the setting now at 15
    // reschedules and skips this tick. The new timer's first tick then does the scan.
    if (current != minutes) {
        debugLog(u"Scan cadence changed "_s + QString::number(minutes) + u"m → "_s + QString::number(current)
                 + u"m — rescheduling"_s);
        scheduleScanTimer();
        co_return;
    }

    // While scanning is paused, the tick goes on only when pauseLiftedRemotely says so, after the
    // pause is resumed with the remote_activity reason.
    if (m_scanPaused) {
        const bool lifted = co_await pauseLiftedRemotely();
        if (!self || !lifted)
            co_return;
        co_await resumeScanningIfPaused(u"remote_activity"_s);
        if (!self)
            co_return;
    }

    // Records the slot even when quiet hours skip it below.
    if (cadence == ScanCadence::thrice && !thriceSlotDue(Clock::current().now()))
        co_return;

    const VelmoSettings settings = VelmoSettings::load();
    const int hour = Clock::current().localNow().time().hour();
    // Quiet hours are local hours 22 through 5 (hour below 6 or above 21): 21:59 scans and 22:00
    // is skipped. Away mode overrides them.
    if (settings.quietHoursEnabled && (hour < 6 || hour > 21) && !settings.awayModeEnabled) {
        debugLog(u"Scheduled scan skipped — quiet hours (10PM–6AM)."_s);
        co_return;
    }

    // Falls back to the cached count when the backend read fails. The value is used only in the
    // log line below.
    qint64 before = m_pendingCount;
    try {
        before = co_await m_supabase->pendingCount();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    co_await scanNow(false);
    // No summary is logged when the scan is left waiting for an audit.
    if (!self || m_scanWaitsForAudit)
        co_return;
    debugLog(u"Background scan ("_s + storedText(cadence) + u"): "_s + QString::number(m_lastScanFound.value_or(0))
             + u" new items found (queue "_s + QString::number(before) + u" → "_s + QString::number(m_pendingCount)
             + u")"_s);
}

// True when the pause should end: either the backend reports no pause (a failed read counts as
// none), or the phone was opened less than 600 seconds ago. For example, opened 540 seconds ago
// gives true. It is false whenever the state is gone.
QCoro::Task<bool> AppState::pauseLiftedRemotely()
{
    QPointer<AppState> self(this);
    SupabaseService *backend = m_supabase;
    // A failed read answers not paused, which lifts the pause.
    bool paused = false;
    try {
        paused = co_await backend->fetchScanPaused();
    } catch (const std::exception &) {
    }
    if (!self || !paused)
        co_return bool(self);
    std::optional<QDateTime> phoneOpen;
    try {
        phoneOpen = co_await backend->fetchIOSLastOpen();
    } catch (const std::exception &) {
    }
    if (!self || !phoneOpen)
        co_return false;
    // A date ahead of now counts as recent.
    co_return phoneOpen->secsTo(Clock::current().now()) < 600;
}

// Probes Messages access, updates m_needsFDA when it is out of date, and sends the fresh result
// with the heartbeat.
QCoro::Task<> AppState::heartbeatTick()
{
    QPointer<AppState> self(this);
    if (!m_session)
        co_return;
    const bool canRead = co_await probeMessagesAccess();
    if (!self)
        co_return;
    if (m_needsFDA == canRead)
        setNeedsFDA(!canRead);
    co_await m_supabase->sendHeartbeat(canRead);
}

// The time of the last scan request obeyed. With none stored, it is the start of year 1 UTC, so
// any real request is newer.
QDateTime AppState::readLastHandledScanRequest()
{
    return storedDate(QLatin1String(lastHandledScanRequestKey))
        .value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

QCoro::Task<> AppState::scanRequestTick()
{
    QPointer<AppState> self(this);
    if (!m_session)
        co_return;
    // The flag keeps two away passes from overlapping when one outlasts the 60-second interval. A
    // busy pass still lets the scan-request check below run.
    if (m_awayRunning) {
        debugLog(u"Away requests from iPhone left for the next poll — an away pass is still running."_s);
    } else {
        m_awayRunning = true;
        // Kept alive until its last call returns.
        const std::unique_ptr<AwayService> away = makeAwayService();
        // The three away steps run in this order, each only after the previous one returns.
        co_await away->applyRemoteKill();
        if (!self)
            co_return;
        co_await away->applyRemoteChanges();
        if (!self)
            co_return;
        co_await away->processManualSendRequests();
        if (!self)
            co_return;
        m_awayRunning = false;
    }
    // A request seen during a scan is not marked handled, so a later tick picks it up.
    if (m_isScanning)
        co_return;
    std::optional<QDateTime> requested;
    try {
        requested = co_await m_supabase->fetchScanRequestedAt();
    } catch (const std::exception &) {
    }
    if (!self || !requested)
        co_return;
    // Only a request newer than the last handled one is obeyed.
    if (*requested <= readLastHandledScanRequest())
        co_return;
    // An audit would refuse the scan: the request stays pending for a tick
    // after it ends rather than being marked handled unrun.
    if (m_isAuditing) {
        debugLog(u"Remote scan request from iPhone waits — a scan audit is running."_s);
        co_return;
    }
    // Stored before the scan: a request is obeyed once, even when the
    // cooldown refuses it or the scan fails.
    DefaultsStore::standard().setValue(QLatin1String(lastHandledScanRequestKey), *requested);
    debugLog(u"Remote scan request from iPhone — scanning now."_s);
    co_await scanNow(true);
}

} // namespace velmo
