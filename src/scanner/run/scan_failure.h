#pragma once

#include "scanner/run/scan_result.h"

#include <QUuid>

#include <exception>

namespace velmo {

// How a scan answers a backend call that threw. Each writes its line to the
// debug log; error texts are the error's description. A call the program's
// quit ended did not fail: the scan stops as quitting(), and nothing is
// reported.
namespace ScanFailure {

// The processed-unit memory could not be loaded: judging anyway would
// resurface dismissed items, so the scan ends here, with no finishing stage
// and the stored cursor untouched. The caller clears its in-flight flag.
ScanResult abortOnMemoryFailure(const std::exception &error);

// The backend service closed (the program quits) while a signed-in scan
// waited: nothing more is written and the cursor stays where it was saved
// last. Logged once per call.
ScanResult serviceClosed();

// The program quits: the scan ends as when its service closed, with
// "Scan stopped: Velmo is quitting." and no failure.
ScanResult quitting();

// The recent items for the duplicate check could not be loaded; the scan
// goes on comparing only with what it surfaces itself.
void dedupSeedFailure(const std::exception &error);

// A page-loop step failed (a batch's insert): the result carries
// "Scan failed: <error>" and the loop ends; the finishing stage still runs.
void failScan(ScanResult &result, const std::exception &error);

// The surviving item of a merge or of a duplicate could not be updated; the
// candidate counts as merged or suppressed all the same.
void mergeUpdateFailed(const QUuid &itemId, const std::exception &error);
void confidenceBumpFailed(const QUuid &itemId, const std::exception &error);

// A batch's away candidates are lost: logged and reported with their count;
// the batch goes on as after a successful write.
void awayCandidatesWriteFailed(qsizetype count, const std::exception &error);

} // namespace ScanFailure

} // namespace velmo
