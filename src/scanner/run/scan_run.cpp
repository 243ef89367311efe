/*
 * Resets the per-batch part of a scan run, and builds the standard finishing hooks that reach the
 * commitment and waiting-on ledgers and the on-device failure count.
 */
#include "scanner/run/scan_run.h"

#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/judges/on_device_judge.h"
#include "extraction/ledgers/waiting_on_ledger.h"

namespace velmo {

void ScanRun::startBatch(int number, int count, const QList<UnitWithContext> &units)
{
    batchNumber = number;
    batchCount = count;
    batchMessages = 0;
    // Cleared first so one batch's highest row id never carries into the next.
    batchMaxRowID.reset();
    contactNames.clear();
    pendingInserts.clear();
    awayCandidates.clear();
    batchDegraded = false;
    for (const UnitWithContext &pair : units) {
        batchMessages += pair.unit.messages.size();
        // Units without messages leave batchMaxRowID untouched, so an all-empty batch keeps none.
        // The first non-empty unit seeds it through value_or; units ending at rows 40 and 55 leave
        // 55.
        if (!pair.unit.messages.isEmpty())
            batchMaxRowID = std::max(batchMaxRowID.value_or(pair.unit.maxRowID()), pair.unit.maxRowID());
    }
}

ScanFinishServices ScanFinishServices::standard()
{
    ScanFinishServices services;
    services.backfillRecipientNames = []() -> QCoro::Task<> { co_await CommitmentLedger::backfillRecipientNames(); };
    services.syncCommitments = [] { return CommitmentLedger::syncToBackend(); };
    services.syncWaitingOn = [] { return WaitingOnLedger::syncToBackend(); };
    services.onDeviceFailureCount = [] { return onDeviceFailures().count; };
    return services;
}

} // namespace velmo
