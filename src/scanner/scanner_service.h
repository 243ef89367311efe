#pragma once

#include "extraction/action_extractor.h"
#include "foundation/cancel_token.h"
#include "mac/messages/chat_database.h"
#include "scanner/judged_segment.h"
#include "scanner/scan_run.h"
#include "scanner/thread_unit.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo {

class CloudBudget;
class ManagedProxyState;

// The message scanner. It settles each judged batch of a scan into pending
// items and away candidates, writes them, and moves or holds the cursor.
// Lives on the main thread for the whole run (its coroutines use it after
// suspending); one scan, one batch and one verdict at a time, so the scan
// state needs no lock.
class ScannerService
{
public:
    // The database answers chat sizes (none: every chat counts as two
    // people); the services' backend takes the writes.
    ScannerService(std::optional<ChatDatabase> database, ScanFinishServices services);

    ScanRun &run() { return m_run; }
    const ScanRun &run() const { return m_run; }

    // Judges a unit's text segment by segment, one after another: one entry
    // per segment, none for a blank text. Serves as the batch's unit judge.
    static QCoro::Task<QList<JudgedSegment>> judgeUnit(ActionExtractor extractor, UnitWithContext pair,
                                                       std::optional<QString> userName, CancelToken token);

    // Settles the batch's verdicts in order: each is filtered, merged into
    // or suppressed by a known item, or kept as a new pending row, with one
    // filter-trace line each and one dedup-trace line per duplicate check.
    // Only for a signed-in scan, after the batch's contact names are in.
    QCoro::Task<> decideBatch(QList<JudgedSegment> results);

    // Writes the batch's rows, then moves or holds the cursor and checks the
    // cloud breaker. False when the scan must stop: the insert failed (then
    // the cursor stays) or the breaker tripped; the result says why.
    QCoro::Task<bool> finishBatch();

    // Saves the batch's highest row id as the cursor, unless the cloud judge
    // degraded in this batch or earlier in the scan: then the cursor holds
    // and the tail records how far the scan got.
    void decideCursor();

private:
    QCoro::Task<> settle(JudgedSegment result);
    // None when the database cannot be read.
    QCoro::Task<std::optional<ChatDatabase::ChatInfo>> chatInfo(QString chatGUID) const;
    CloudBudget &budget() const;
    ManagedProxyState &proxy() const;

    std::optional<ChatDatabase> m_database;
    ScanFinishServices m_services;
    ScanRun m_run;
};

} // namespace velmo
