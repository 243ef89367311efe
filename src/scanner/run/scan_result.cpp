/*
 * Builds scan results for the two ways a scan begins, and turns a result into its single summary
 * line. An error message takes priority over every count.
 */
#include "scanner/run/scan_result.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

ScanResult ScanResult::started(bool dryRun)
{
    ScanResult result;
    result.dryRun = dryRun;
    return result;
}

ScanResult ScanResult::refused(const QString &message, ScanErrorReason reason)
{
    ScanResult result;
    result.errorMessage = message;
    result.errorReason = reason;
    return result;
}

QString ScanResult::summaryText() const
{
    if (errorMessage)
        return *errorMessage;
    // A dry run inserts nothing, so it reports messagesRead instead of itemsInserted; for example,
    // 5 read gives "Read 5 message(s)".
    if (dryRun)
        return u"Read "_s + QString::number(messagesRead) + u" message(s) — sign in to sync them."_s;
    if (itemsInserted == 0)
        return u"No new items."_s;
    return u"Synced "_s + QString::number(itemsInserted) + u" new item(s)."_s;
}

} // namespace velmo
