#include "scanner/scanner_service.h"

#include "ai/cloud_budget.h"
#include "backend/supabase_service.h"
#include "scanner/run/scan_failure.h"

namespace velmo {

QCoro::Task<bool> ScannerService::finishJudgedAheadBatch()
{
    // Only an insert goes without waiting: anything else the batch writes,
    // and a breaker that tripped, are settled after the insert before it,
    // as finishBatch() settles them.
    const bool backend = m_services.backend;
    const bool inserts = !m_run.pendingInserts.isEmpty();
    if (!backend || !m_run.awayCandidates.isEmpty() || budget().scanTripped()) {
        if (!co_await landInsert())
            co_return false;
        co_return co_await finishBatch();
    }
    if (inserts) {
        // One insert at a time, in the batches' order.
        if (!co_await landInsert())
            co_return false;
        m_insertInFlight.emplace(
            InsertInFlight{m_services.backend->insertPendingItems(m_run.pendingInserts), m_run, m_trace.mark(), {}});
    }
    co_return endBatch();
}

QCoro::Task<bool> ScannerService::landInsert()
{
    if (!m_insertInFlight)
        co_return true;
    InsertInFlight sent = std::move(*m_insertInFlight);
    m_insertInFlight.reset();
    try {
        co_await std::move(sent.write);
    } catch (const std::exception &error) {
        // As finishBatch() leaves a failed insert: the batch settled, its
        // rows not counted, the cursor where the batch before left it.
        m_run = std::move(sent.before);
        m_trace.rewind(sent.traceMark);
        ScanFailure::failScan(m_run.result, error);
        m_insertFailed = true;
        co_return false;
    }
    for (const std::function<void()> &effect : std::as_const(sent.whenWritten))
        effect();
    co_return true;
}

void ScannerService::afterWrites(std::function<void()> effect)
{
    if (m_insertInFlight)
        m_insertInFlight->whenWritten.append(std::move(effect));
    else
        effect();
}

} // namespace velmo
