/*
 * Runs one scan from request to wrap-up. scanNow turns away requests that overlap a running scan,
 * belong to a demonstration, meet an audit, a pause or the manual cooldown; it then sets the
 * scanning flag, runs the scanner with progress text and passes the result to finishScan.
 * finishScan records the outcome, sends a heartbeat, may post a budget notice, reloads the queue,
 * announces new items, runs the away cycle and, for scheduled scans, checks the inactivity pause
 * before clearing the flag. refusedForAudit and runScanThatWaitedForAudit share
 * m_scanWaitsForAudit, so a scheduled scan blocked by an audit runs once when setIsAuditing(false)
 * is called.
 */
#include "app_state/state/app_state.h"
#include "platform/notifier.h"

#include "app_state/rules/scan_cadence.h"
#include "app_state/rules/scan_notices.h"
#include "ai/cloud_budget.h"
#include "away/away_service.h"
#include "backend/supabase_service.h"
#include "digest/push_address_lookup.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "mac/push/phone_push_notices.h"
#include "platform/defaults_store.h"
#include "platform/memory_footprint.h"
#include "scanner/scanner_service.h"
#include "scanner/run/usage_meter.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

QCoro::Task<> AppState::scanNow(bool manual)
{
    QPointer<AppState> self(this);
    // Only one scan runs at a time; a second request returns at once and leaves no note.
    if (m_isScanning)
        co_return;
    if (m_scanSeams.demoScan) {
        // A true answer means the demo seam handled the request itself.
        const bool ranDemo = co_await m_scanSeams.demoScan(*this, manual);
        if (!self || ranDemo)
            co_return;
        // A scan may have started while the seam was awaited.
        if (m_isScanning)
            co_return;
    }
    if (refusedForDemonstration(manual))
        co_return;

    if (refusedForAudit(manual))
        co_return;
    if (manual) {
        // A manual scan stamps the time as user activity.
        stampLastUserOpen(Clock::current().now());
        if (m_scanPaused) {
            // A manual request lifts the pause, while a scheduled one below simply returns.
            co_await resumeScanningIfPaused(u"scan_now"_s);
            if (!self)
                co_return;
            // A scheduled scan may have started while the pause was lifted;
            // this one then leaves it alone, as if it had been running all
            // along.
            if (m_isScanning)
                co_return;
        }
        const QDateTime now = Clock::current().now();
        // While the cooldown runs, the request only leaves a note giving the time remaining.
        if (manualScanCooldownRemainingSeconds(now) > 0) {
            const QString remaining = manualScanCooldownRemaining(now);
            setManualScanNote(u"Just scanned — you can scan again in "_s + remaining + u"."_s);
            debugLog(u"Manual scan blocked by cooldown — "_s + remaining + u" remaining"_s);
            co_return;
        }
        setManualScanNote(std::nullopt);
        // The time is stored before the scan runs, so the cooldown counts from the start, even
        // when the scan fails.
        DefaultsStore::standard().setValue(QLatin1String(manualScanLastAtKey), now);
    } else if (m_scanPaused) {
        co_return;
    }

    // Checked again with no suspension before the flag is set.
    if (refusedForAudit(manual))
        co_return;
    setIsScanning(true);
    setScanProgress(std::nullopt);
    // The display name is passed only when a session exists.
    const std::optional<QString> userName = m_session ? std::optional<QString>(userDisplayName()) : std::nullopt;
    // The callback checks the state before each update; with 2 of 5 batches done the text reads
    // "batch 2 of 5".
    ScannerService::Progress progress = [self](int done, int total) {
        if (self)
            self->setScanProgress(u"batch "_s + QString::number(done) + u" of "_s + QString::number(total));
    };
    ScanResult result = co_await m_scanner->scan(m_supabase, userName, manual, std::move(progress));
    if (!self)
        co_return;
    co_await finishScan(std::move(result), manual);
}

bool AppState::refusedForAudit(bool manual)
{
    // An audit owns the cloud call window until it is done (see
    // exportScanAudit).
    if (!m_isAuditing)
        return false;
    if (manual) {
        setManualScanNote(u"A scan audit is being built — scan again when it finishes."_s);
        debugLog(u"Scan skipped — a scan audit is running."_s);
        return true;
    }
    // A scheduled scan (and the away cycle that follows it) is not dropped:
    // it runs once the audit ends, however long its save dialog stays open.
    if (!m_scanWaitsForAudit)
        debugLog(u"Scheduled scan waits — a scan audit is running; it runs when the audit ends."_s);
    // The flag is set on every refusal, so several scheduled scans refused during one audit become
    // a single waiting scan.
    m_scanWaitsForAudit = true;
    return true;
}

void AppState::runScanThatWaitedForAudit()
{
    // std::exchange clears the flag only once the audit has ended, so the waiting scan runs once;
    // while auditing, the flag is kept.
    if (m_isAuditing || !std::exchange(m_scanWaitsForAudit, false))
        return;
    debugLog(u"Scan audit ended — running the scheduled scan that waited for it."_s);
    // The setter that calls this is synchronous, so the scan is started detached and checks that
    // the state still exists first.
    startDetached(u"scan after audit"_s, [self = QPointer<AppState>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->scanNow(false);
    });
}

QCoro::Task<> AppState::finishScan(ScanResult result, bool manual)
{
    QPointer<AppState> self(this);
    setLastScanHadErrors(result.errorMessage.has_value());
    // The seam, when set, replaces the process's own resident memory reading.
    const std::optional<qint64> footprint = m_scanSeams.footprint ? m_scanSeams.footprint() : residentMemoryBytes();
    if (footprint)
        debugLog(memoryAfterScanLine(*footprint));

    const QDateTime now = Clock::current().now();
    // lastScanAt moves on every scan, and lastSuccessfulScanAt only on scans without an error.
    setLastScanAt(now);
    if (result.errorMessage) {
        setLastScanError(result.errorMessage);
        debugLog(u"⚠️ Scan finished WITH errors: "_s + *result.errorMessage);
    } else {
        setLastSuccessfulScanAt(now);
        setLastScanError(std::nullopt);
    }
    setLastScanSummary(result.summaryText());
    setLastScanReviewed(result.messagesRead);
    setLastScanFound(result.itemsInserted);
    // Only an error whose reason is messagesUnreadable sets the flag; any other result clears it.
    setNeedsFDA(result.errorMessage && result.errorReason == ScanErrorReason::messagesUnreadable);
    // Dry runs are not counted in usage.
    if (!result.dryRun)
        UsageMeter::recordScan(m_supabase->currentUserID(), result.messagesRead, result.itemsInserted, now);

    // The heartbeat reports the FDA state that was just set.
    co_await m_supabase->sendHeartbeat(!m_needsFDA);
    if (!self)
        co_return;

    const CloudBudget::DayUsage today = CloudBudget::loadDay(Clock::current().now());
    const QDateTime localNow = Clock::current().localNow();
    // A budget notice replaces the message shown; no notice leaves that message as it was.
    if (const std::optional<QString> notice = dailyBudgetNotice(
            CloudBudget::totalCost(today), CloudBudget::dailyCapUSD(), result.budgetFallback,
            CloudBudget::effectiveTokens(today), timeZoneLabel(Clock::current().timeZone(), localNow)))
        setAuthMessage(notice);

    co_await refreshPendingCount();
    if (!self)
        co_return;
    co_await loadPendingItems();
    if (!self)
        co_return;

    // New items are announced only when at least one was inserted and the setting is on.
    if (result.itemsInserted > 0 && VelmoSettings::load().newItemsNotificationEnabled) {
        if (m_scanSeams.newItemsNotice) {
            m_scanSeams.newItemsNotice(result.itemsInserted);
        } else {
            // The question may wait a second on the session bus.
            const Notifier::AuthorizationStatus status = co_await QtConcurrent::run(
                [notifier = &Notifier::instance()] { return notifier->authorizationStatus(); });
            if (!self)
                co_return;
            // postNewItemsNotification posts only when the status is authorized.
            postNewItemsNotification(status, result.itemsInserted, Notifier::instance());
        }
        if (const std::optional<QUuid> user = m_supabase->currentUserID()) {
            co_await notifyPhoneNewItems(result.itemsInserted, *user, pushAddressLookup(*m_supabase));
            if (!self)
                co_return;
        }
    }

    // m_awayRunning keeps away cycles from overlapping, so a second cycle is skipped rather than
    // queued.
    if (m_awayRunning) {
        debugLog(u"Away cycle skipped — the phone's away requests are still being handled."_s);
    } else {
        m_awayRunning = true;
        const std::unique_ptr<AwayService> away = makeAwayService();
        co_await away->run(Clock::current().now());
        if (!self)
            co_return;
        m_awayRunning = false;
    }
    // Only scheduled scans check the inactivity pause; a manual scan has already lifted it.
    if (!manual) {
        co_await checkInactivityPause();
        if (!self)
            co_return;
    }
    // The flag is cleared last, so no new scan can start while the steps above still run.
    setIsScanning(false);
    setScanProgress(std::nullopt);
}

} // namespace velmo
