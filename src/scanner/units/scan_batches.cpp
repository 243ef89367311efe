#include "scanner/scanner_service.h"

#include "ai/noise_triage.h"
#include "foundation/debug_log.h"
#include "foundation/release_on_worker.h"
#include "mac/messages/contact_resolver.h"
#include "scanner/units/batch_judge.h"
#include "scanner/units/page_units.h"
#include "scanner/scan_constants.h"
#include "scanner/units/unit_selection.h"

#include <QElapsedTimer>

#include <QCoro/QCoroTimer>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The longest a page judged ahead settles before the event loop gets a turn.
constexpr qint64 settleStepMs = 2;

QString num(qint64 value)
{
    return QString::number(value);
}

} // namespace

QCoro::Task<QList<UnitWithContext>> ScannerService::triage(QList<UnitWithContext> judged)
{
    ScanRun &run = m_run;
    if (m_triageUnavailable || run.dryRun() || judged.isEmpty())
        co_return judged;

    const PositionRange all = positionsOf(judged);
    const QList<qint64> manual = manualKeywordIndices(all, judged);
    const QSet<qint64> bypass(manual.cbegin(), manual.cend());
    const QList<TriageUnit> input = indexedUnitTexts(indicesOutside(all, bypass), judged);
    const CloudRoute route = run.extractor.managed ? CloudRoute(run.extractor.managed) : CloudRoute(run.extractor.ownKey);
    const QSet<qint64> noise = co_await triageNoiseUnits(input, route);
    const QList<UnitWithContext> kept = pickByIndex(keptAfterTriage(all, bypass, noise), judged);
    run.triageCandidates = run.triageCandidates.value_or(0) + messageCount(kept);

    for (qint64 position = 0; position < judged.size(); ++position) {
        if (bypass.contains(position) || !noise.contains(position))
            continue;
        ++run.result.itemsFiltered;
        traceUnjudgedUnit(m_trace, judged.at(position).unit, u"Stage-1 triage: obvious noise (Haiku)"_s);
    }
    m_trace.flush();
    debugLog(u"Triage: "_s + num(judged.size()) + u" units → "_s + num(kept.size()) + u" to Sonnet ("_s
             + num(judged.size() - kept.size()) + u" killed, "_s + num(bypass.size()) + u" velmo-bypass)"_s);
    co_return kept;
}

QCoro::Task<bool> ScannerService::runBatches(QList<UnitWithContext> units,
                                            std::optional<QList<QList<JudgedSegment>>> judgedAhead)
{
    ScanRun &run = m_run;
    const qsizetype count = units.size();
    const int batchCount = int((count + batchSize - 1) / batchSize);
    int batchNumber = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (qsizetype start = 0; start < count; start += batchSize) {
        if (m_cancel.isCancelled()) {
            co_await landInsert();
            co_return false;
        }
        const QList<UnitWithContext> batch = units.mid(start, batchSize);
        ++batchNumber;
        // Like the cursor's saves, the batch's progress and contact line
        // wait for an insert on its way: a failed one undoes the batch.
        if (m_progress)
            afterWrites([progress = m_progress, batchNumber, batchCount] { progress(batchNumber, batchCount); });
        run.startBatch(batchNumber, batchCount, batch);
        if (run.dryRun())
            continue;

        std::optional<QList<JudgedSegment>> results;
        if (judgedAhead) {
            // A turn of the event loop every few milliseconds, as judgments
            // awaited here give: a page settles in many short steps, not one
            // long one. A turn per batch cost a tenth of the batch, but an
            // insert on its way gets one per batch: its request starts, and
            // its answer is taken, only in a turn.
            if (m_insertInFlight || sinceTurn.hasExpired(settleStepMs)) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                sinceTurn.restart();
            }
            results.emplace();
            for (qsizetype i = start; i < start + batch.size(); ++i)
                results->append(judgedAhead->at(i));
        } else {
            // The batch's own token: the deadline trips it, and so does cancel().
            const CancelToken batchToken;
            const QMetaObject::Connection link = m_cancel.onCancel(this, [batchToken] { batchToken.cancel(); });
            results = co_await judgeBatchWithDeadline(batch, m_judgingExtractor, run.userName,
                                                      &ScannerService::judgeUnit, batchToken);
            QObject::disconnect(link);
        }
        // Verdicts cut short by a cancel are not verdicts: nothing of the
        // batch is written, as after a time-out.
        if (m_cancel.isCancelled()) {
            co_await landInsert();
            co_return false;
        }
        if (!results) {
            run.result.errorMessage = u"Scan paused: a batch took longer than "_s + num(batchTimeoutSeconds)
                + u"s. Progress saved — it'll resume on the next scan."_s;
            debugLog(u"Batch "_s + num(batchNumber) + u"/"_s + num(batchCount) + u": timed out after "_s
                     + num(batchTimeoutSeconds) + u"s — stopping scan; progress saved through ROWID "_s
                     + num(run.heldCursor) + u"."_s);
            co_return false;
        }

        ContactResolver &contacts = m_services.contacts ? *m_services.contacts : ContactResolver::shared();
        ContactResolver::Lookup lookup = co_await contacts.lookUpNames(resultSenderHandles(*results));
        run.contactNames = std::move(lookup.names);
        if (!lookup.logLine.isEmpty())
            afterWrites([line = std::move(lookup.logLine)] { debugLog(line); });
        // A batch judged here may have taken seconds: its trace lines are
        // written with it. A page judged ahead settles in moments, and
        // writes its lines once, after its last batch.
        if (judgedAhead) {
            co_await settleBatch(*results);
            if (m_insertFailed || !co_await finishJudgedAheadBatch())
                co_return false;
        } else {
            co_await decideBatch(*results);
            if (!co_await finishBatch())
                co_return false;
        }
    }
    if (!co_await landInsert())
        co_return false;
    flushTraces();
    // This frame ends after its caller has moved on: it would hold the
    // last references.
    releaseOnWorker(std::move(units), std::move(judgedAhead));
    co_return true;
}

} // namespace velmo
