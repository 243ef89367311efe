/*
 * Maps backend failures and stop conditions onto scan results and debug-log lines.
 * abortOnMemoryFailure, failScan and the away-candidates report test for the quit cancellation
 * first, so a quit there ends as quitting and not as a failure.
 */
#include "scanner/run/scan_failure.h"

#include "backend/backend_error.h"
#include "backend/error_reporter.h"
#include "backend/rest/rest_rows.h"
#include "foundation/debug_log.h"
#include "records/uuid_text.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanFailure {

ScanResult abortOnMemoryFailure(const std::exception &error)
{
    if (isQuitCancellation(error))
        return quitting();
    debugLog(u"⚠️ Processing-memory load FAILED — aborting scan to protect dismissals: "_s
             + RestRows::description(error));
    return ScanResult::refused(u"Couldn't load processing memory — scan skipped to avoid resurfacing dismissed "
                               u"items. Will retry next scan."_s);
}

ScanResult serviceClosed()
{
    debugLog(u"Scan stopped: the account service closed."_s);
    return ScanResult::refused(u"Scan stopped: the account service closed."_s);
}

ScanResult quitting()
{
    debugLog(u"Scan stopped: Velmo is quitting."_s);
    return ScanResult::refused(u"Scan stopped: Velmo is quitting."_s);
}

void dedupSeedFailure(const std::exception &error)
{
    debugLog(u"⚠️ Dedup seed FAILED — recentPendingItems: "_s + RestRows::description(error));
}

void failScan(ScanResult &result, const std::exception &error)
{
    if (isQuitCancellation(error)) {
        // Only the message is taken, but calling quitting() still writes its log line, so a quit
        // is logged as a stop and not as a scan error.
        result.errorMessage = quitting().errorMessage;
        return;
    }
    const QString description = RestRows::description(error);
    // The same description goes into both the result and the debug log.
    result.errorMessage = u"Scan failed: "_s + description;
    debugLog(u"Scan error: "_s + description);
}

void mergeUpdateFailed(const QUuid &itemId, const std::exception &error)
{
    debugLog(u"⚠️ Merge into "_s + uuidText(itemId) + u" failed: "_s + RestRows::description(error));
}

void confidenceBumpFailed(const QUuid &itemId, const std::exception &error)
{
    debugLog(u"⚠️ Confidence bump failed for "_s + uuidText(itemId) + u": "_s + RestRows::description(error));
}

void awayCandidatesWriteFailed(qsizetype count, const std::exception &error)
{
    // A quit drops the lost candidates without a log line or a report.
    if (isQuitCancellation(error))
        return;
    debugLog(u"⚠️ away candidates write FAILED — reply-worthy verdicts lost for this batch: "_s
             + RestRows::description(error));
    // Reported under the sync subsystem, with the count as text.
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_candidates_write_failed"_s,
                                   ErrorReporter::Severity::error, {{u"count"_s, QString::number(count)}});
}

} // namespace velmo::ScanFailure
