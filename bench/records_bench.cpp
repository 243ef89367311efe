/*
 * Times decoding a 1,000-row page of pending_items in two ways: from the serialized bytes with the
 * JSON parse included, and from an array parsed once beforehand. The gap between the two is the
 * parse cost. The page is generated once per benchmark, outside the timed loop, and each row is
 * decoded with DateCoding::backendTimestamp.
 */
#include "records/review/pending_item.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

// One page of pending_items as the backend sends it: 1,000 rows with most
// columns filled and microsecond timestamps.
QByteArray pendingItemPage()
{
    QJsonArray rows;
    for (int i = 0; i < 1000; ++i) {
        // Only id, raw_content and source_id differ between rows. The id is a fresh random UUID,
        // so the page differs from run to run. Null columns are sent as JSON null.
        rows.append(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"user_id", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"},
            {"source_type", "imessage"},
            {"raw_content", QStringLiteral("Can you send the quarterly numbers before Friday's meeting? #%1").arg(i)},
            {"ai_summary", "Send the quarterly numbers before Friday"},
            {"edited_content", QJsonValue::Null},
            {"confidence_score", 0.87},
            {"reply_worthy", true},
            {"suggested_destination", "To-Do"},
            {"status", "pending"},
            {"routed_to", QJsonValue::Null},
            {"created_at", "2026-01-15T09:30:00.123456+00:00"},
            {"actioned_at", QJsonValue::Null},
            {"action_type", "task"},
            {"suggested_title", "Send quarterly numbers"},
            {"suggested_date", "2026-01-16"},
            {"suggested_time", "09:00"},
            {"suggested_notes", "Finance asked twice"},
            {"sender", "Dana Whitfield"},
            {"context", "Earlier: the board wants the draft deck on Thursday."},
            {"source_id", QStringLiteral("p:0/%1").arg(100000 + i)},
            {"source_date", "2026-01-15T09:29:41.5+00:00"},
            {"context_summary", "Board deck preparation"},
            {"group_name", QJsonValue::Null},
        });
    }
    // Compact, with no whitespace between tokens.
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

} // namespace

// Parsing the reply and decoding every row, as a paged read does once per
// page on the main thread.
static void BM_DecodePendingItemPage(benchmark::State &state)
{
    const QByteArray page = pendingItemPage();
    for (auto _ : state) {
        // Parsed anew from the same bytes on each iteration.
        const QJsonDocument document = QJsonDocument::fromJson(page);
        const Result<QList<PendingItem>, QString> items =
            decodeRecordList<PendingItem>(document.array(), DateCoding::backendTimestamp);
        // An error result or a short list marks the run as failed rather than timing a partial
        // decode.
        if (!items || items->size() != 1000)
            state.SkipWithError("page did not decode");
        benchmark::DoNotOptimize(items);
    }
    // One item per row, so 1,000 per iteration.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DecodePendingItemPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The decoding alone, on an already parsed reply.
static void BM_DecodeParsedPendingItemPage(benchmark::State &state)
{
    // Parsed once here, so the loop times decodeRecordList alone.
    const QJsonArray rows = QJsonDocument::fromJson(pendingItemPage()).array();
    for (auto _ : state) {
        const Result<QList<PendingItem>, QString> items =
            decodeRecordList<PendingItem>(rows, DateCoding::backendTimestamp);
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DecodeParsedPendingItemPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
