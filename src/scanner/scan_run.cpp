/*
 * Clears the per-batch state of a scan run, then sums the new batch's messages and finds the
 * highest row id among its units.
 */
#include "scanner/scan_run.h"

namespace velmo {

void ScanRun::startBatch(int number, int count, const QList<UnitWithContext> &units)
{
    batchNumber = number;
    batchCount = count;
    batchMessages = 0;
    batchMaxRowID.reset();
    contactNames.clear();
    pendingInserts.clear();
    awayCandidates.clear();
    batchDegraded = false;
    for (const UnitWithContext &pair : units) {
        batchMessages += pair.unit.messages.size();
        // Units without messages leave the highest row id as it was; with none at all it stays
        // unset.
        if (!pair.unit.messages.isEmpty())
            batchMaxRowID = std::max(batchMaxRowID.value_or(pair.unit.maxRowID()), pair.unit.maxRowID());
    }
}

} // namespace velmo
