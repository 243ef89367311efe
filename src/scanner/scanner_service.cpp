/*
 * Finishes each batch of a scan and reaches the outside services the scan writes through.
 * finishBatch() writes the batch's pending rows and away candidates, then endBatch() counts the
 * rows, calls decideCursor() and checks the cloud breaker, in that order. All of these read and
 * change the one ScanRun in m_run, which the settling code fills before them. Cursor saves go
 * through afterWrites(), so they land only once an insert on its way has been written. Chat
 * details are read on a worker thread, and the budget and proxy fall back to their shared
 * instances when none were given.
 */
#include "scanner/scanner_service.h"

#include "ai/cloud_budget.h"
#include "ai/managed_proxy_state.h"
#include "backend/supabase_service.h"
#include "extraction/judges/judge_message.h"
#include "extraction/text/title_cleanup.h"
#include "foundation/debug_log.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/run/scan_failure.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

QString num(qint64 value)
{
    return QString::number(value);
}

// Rows of one upsert must not share a conflict key: the backend refuses the
// whole statement. The segments of one unit share their message's source id,
// so the last row of each id stays, as one-by-one upserts would leave it.
QList<SupabaseService::AwayCandidateRow> lastPerSourceId(const QList<SupabaseService::AwayCandidateRow> &rows)
{
    // Walking from the end keeps the last row of each (user, source id) pair, and prepending keeps
    // the kept rows in their first order. Example: rows A1, B, A2, where both A rows share a
    // source id, give B, A2.
    QSet<QPair<QString, QString>> seen;
    QList<SupabaseService::AwayCandidateRow> kept;
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if (!seen.contains({row->user_id, row->source_id})) {
            seen.insert({row->user_id, row->source_id});
            kept.prepend(*row);
        }
    }
    return kept;
}

} // namespace

ScannerService::ScannerService(std::optional<ChatDatabase> database, ScanFinishServices services, QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_services(std::move(services))
{
}

QCoro::Task<QList<JudgedSegment>> ScannerService::judgeUnit(ActionExtractor extractor, UnitWithContext pair,
                                                            std::optional<QString> userName, CancelToken token)
{
    QList<JudgedSegment> judged;
    const QStringList segments = splitCompoundTask(pair.unit.text());
    // Segments are judged strictly one after another. The index stored with each verdict later
    // marks the source id of every segment after the first.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        ExtractedAction verdict = co_await judgeMessage(extractor, segments.at(i), pair.unit.sender(), pair.context,
                                                        userName, pair.unit.isOutbound(), token);
        judged.append(JudgedSegment{pair.unit, std::move(verdict), int(i), pair.context});
    }
    co_return judged;
}

QCoro::Task<bool> ScannerService::finishBatch()
{
    // Without its service a signed-in scan would move the cursor past rows
    // it never wrote.
    if (m_run.userId && !m_services.backend) {
        m_run.result.errorMessage = ScanFailure::serviceClosed().errorMessage;
        co_return false;
    }
    // A failed pending insert fails the whole scan and returns before endBatch(), so the cursor
    // never moves past rows that were not written.
    if (!m_run.pendingInserts.isEmpty() && m_services.backend) {
        try {
            co_await m_services.backend->insertPendingItems(m_run.pendingInserts);
        } catch (const std::exception &error) {
            ScanFailure::failScan(m_run.result, error);
            co_return false;
        }
    }
    // A failed away-candidate write is only reported. The batch still ends and the cursor may
    // still advance.
    if (!m_run.awayCandidates.isEmpty() && m_services.backend) {
        const QList<SupabaseService::AwayCandidateRow> rows = lastPerSourceId(m_run.awayCandidates);
        try {
            co_await m_services.backend->upsertAwayCandidates(rows);
        } catch (const std::exception &error) {
            ScanFailure::awayCandidatesWriteFailed(rows.size(), error);
        }
    }
    co_return endBatch();
}

bool ScannerService::endBatch()
{
    // The rows sent, not the rows the backend added (it skips stored ones).
    m_run.result.itemsInserted += int(m_run.pendingInserts.size());
    // The cursor is decided before the breaker check, so a batch that trips the breaker still
    // keeps its progress, as the error message says.
    decideCursor();

    if (budget().scanTripped()) {
        const QString limit = num(CloudBudget::scanCallLimit);
        m_run.result.errorMessage = u"Scan stopped — exceeded the cloud call limit ("_s + limit
            + u"); possible loop. Progress saved; the keyword rules will be used next scan."_s;
        debugLog(u"⚠️ Cloud circuit breaker tripped — aborting scan after "_s + limit + u" calls."_s);
        return false;
    }
    return true;
}

void ScannerService::flushTraces()
{
    m_trace.flush();
    m_dedupTrace.flush();
}

void ScannerService::decideCursor()
{
    ScanRun &run = m_run;
    // The cursor holds only on the cloud path, and not once the backstop was hit. Then a degraded
    // verdict in this batch, or a proxy fallthrough, holds it. Example: a cloud scan whose proxy
    // fell through once holds for every later batch.
    const bool hold = run.cloudPath && !run.backstopHit && (run.batchDegraded || proxy().hasFallthroughs());
    // A batch without messages reaches only the held cursor, so it cannot move the cursor.
    const qint64 reached = run.batchMaxRowID.value_or(run.heldCursor);
    const QString batch = u"Batch "_s + num(run.batchNumber) + u"/"_s + num(run.batchCount) + u": "_s;
    if (hold) {
        // The tail is set at the first held batch only. Healthy batches after it raise it in the
        // branch below.
        if (!run.cursorHeld)
            run.tail = reached;
        run.cursorHeld = true;
        const QString line = batch + u"degraded fallback (cloud failed) — cursor HELD at ROWID "_s
            + num(run.heldCursor) + u"; tail re-read next healthy scan."_s;
        afterWrites([line] { debugLog(line); });
    } else if (run.cursorHeld) {
        // A healthy batch after a hold still may not save: the held messages
        // before it would be lost.
        run.tail = std::max(run.tail, reached);
    } else {
        // heldCursor also records the last saved position. Example: a batch reaching 1200 saves
        // 1200, and a degraded batch after it holds at 1200.
        run.heldCursor = reached;
        run.result.newCursor = reached;
        const QString line = batch + num(run.batchMessages) + u" messages, "_s + num(run.pendingInserts.size())
            + u" actionable, cursor advanced to ROWID "_s + num(reached);
        // The values are captured by copy because the save may run later, once an insert on its
        // way has been written.
        afterWrites([reached, line] {
            saveCursor(reached, QString::fromLatin1(scanSourceType));
            debugLog(line);
        });
    }
}

QCoro::Task<std::optional<ChatDatabase::ChatInfo>> ScannerService::chatInfo(QString chatGUID) const
{
    if (!m_database)
        co_return std::nullopt;
    // Through the scan's reader where there is one: a connection of its own
    // per chat would start cold each time.
    co_return co_await QtConcurrent::run(
        [database = *m_database, reader = m_chatReader, chatGUID]() -> std::optional<ChatDatabase::ChatInfo> {
            try {
                return reader ? reader->chatInfo(chatGUID) : database.chatInfo(chatGUID);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
}

CloudBudget &ScannerService::budget() const
{
    // Without an injected instance the shared one is used, so tests can swap it while the program
    // uses the shared one.
    return m_services.budget ? *m_services.budget : CloudBudget::shared();
}

ManagedProxyState &ScannerService::proxy() const
{
    return m_services.proxy ? *m_services.proxy : ManagedProxyState::shared();
}

} // namespace velmo
