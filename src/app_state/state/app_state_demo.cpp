#include "app_state/state/app_state.h"

#include "backend/supabase_service.h"
#include "diagnostics/demo_fixtures.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

AppState::DemoScanRunner AppState::standardDemoScanRunner()
{
    return [](AppState &state, bool manual) -> QCoro::Task<bool> {
        if (!state.isDemoAccount())
            co_return false;
        state.runDemoScan(manual);
        co_return true;
    };
}

bool AppState::refusedForDemonstration(bool manual)
{
    if (!isDemonstration())
        return false;
    // Only the demonstration account's own scan runs here; the scanner over
    // this computer's Messages database never does, whoever asks for it.
    const QString refusal = u"Scan skipped — the demo scans only its made-up messages, once you sign in as "_s
                            + demoEmail() + u"."_s;
    if (manual)
        setManualScanNote(refusal);
    debugLog(refusal);
    return true;
}

void AppState::runDemoScan(bool manual)
{
    setIsScanning(true);
    // A scan refused before the sign-in is no longer what happens.
    setManualScanNote(std::nullopt);
    int found = 0;
    // Seeded once per session: a later scan would otherwise bring back what
    // the user approved, dismissed or completed.
    if (!std::exchange(m_demoSeeded, true)) {
        const QList<PendingItem> items = demoReviewItems();
        const QList<VelmoTask> tasks = demoTasks();
        const QList<VelmoEvent> events = demoEvents();
        const VelmoContent digest = demoDigestContent();
        setPendingItems(items);
        setVelmoTasks(tasks);
        setVelmoEvents(events);
        setCurrentVelmo(digest);
        // Offline, the same fixtures become what later loads read back.
        if (m_supabase->holdsOfflineSession())
            m_supabase->replaceOfflineCopy(items, tasks, events, demoDigestRow(digest));
        setPendingCount(int(items.size()));
        found = int(items.size());
    }
    // Every screen reads one of the two scan moments: they must agree, and
    // both are this scan's own time.
    const QDateTime scannedAt = Clock::current().now();
    setLastScanAt(scannedAt);
    setLastSuccessfulScanAt(scannedAt);
    setLastScanError(std::nullopt);
    setLastScanFound(found);
    setLastScanSummary(u"Caught "_s + QString::number(found) + (found == 1 ? u" item."_s : u" items."_s));
    debugLog(u"DEMO MODE: "_s + (found > 0 ? u"fixtures loaded ("_s : u"nothing new, your changes kept ("_s)
             + (manual ? u"manual"_s : u"scheduled"_s) + u") — chat.db NOT read, nothing written"_s);
    setIsScanning(false);
}

bool AppState::chiefOfStaffEnabled() const
{
    return isDemoAccount() || VelmoSettings::load().chiefOfStaffEnabled;
}

void AppState::takeOfflineDemoSession()
{
    startDetached(u"demo session"_s, [this]() -> QCoro::Task<> {
        const QPointer<AppState> self(this);
        co_await recheckFullDiskAccess();
        if (self)
            co_await scanNow(false);
    });
}

QCoro::Task<> AppState::storeDemoDigest()
{
    const QPointer<AppState> self(this);
    const VelmoContent content = demoDigestContent();
    DailyVelmoInsert row;
    row.userId = m_supabase->currentUserID().value_or(QUuid());
    row.date = content.date;
    row.contentJSON = content;
    try {
        co_await m_supabase->upsertDailyVelmo(row);
    } catch (const std::exception &) {
        // Logged by the backend service; the digest is still shown.
    }
    if (!self)
        co_return;
    setCurrentVelmo(content);
    setVelmoNotes({});
    markDigestRanToday();
    setVelmoBusy(false);
}

DailyVelmo AppState::demoDigestRow(const VelmoContent &content) const
{
    DailyVelmo row;
    row.id = QUuid::createUuid();
    row.userId = m_supabase->currentUserID().value_or(QUuid());
    row.date = content.date;
    row.contentJSON = content;
    row.generatedAt = Clock::current().now();
    return row;
}

} // namespace velmo
