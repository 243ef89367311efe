#include "backend/rest/rest_paging.h"
#include "records/review/pending_item.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

// rows pending_items rows as the backend sends them, microsecond timestamps.
QByteArray pendingItemsReply(int rows)
{
    QJsonArray array;
    for (int i = 0; i < rows; ++i) {
        array.append(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"user_id", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"},
            {"source_type", "imessage"},
            {"raw_content", QStringLiteral("Can you send the quarterly numbers before Friday's meeting? #%1").arg(i)},
            {"ai_summary", "Send the quarterly numbers before Friday"},
            {"confidence_score", 0.87},
            {"reply_worthy", true},
            {"suggested_destination", "To-Do"},
            {"status", "pending"},
            {"created_at", "2026-01-15T09:30:00.123456+00:00"},
            {"action_type", "task"},
            {"suggested_title", "Send quarterly numbers"},
            {"suggested_date", "2026-01-16"},
            {"suggested_time", "09:00"},
            {"sender", "Dana Whitfield"},
            {"context", "Earlier: the board wants the draft deck on Thursday."},
            {"source_id", QStringLiteral("p:0/%1").arg(100000 + i)},
            {"source_date", "2026-01-15T09:29:41.5+00:00"},
            {"context_summary", "Board deck preparation"},
            {"group_name", QJsonValue::Null},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "velmo_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace

// One 1,000-row page through the gateway's row decoding (JSON parse included);
// it runs on the main thread once per page. Target: at most 10 ms.
static void BM_GatewayDecodePendingItemPage(benchmark::State &state)
{
    const QByteArray page = pendingItemsReply(1000);
    for (auto _ : state) {
        const QList<PendingItem> items = RestRows::decode<PendingItem>(page);
        benchmark::DoNotOptimize(items.size());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_GatewayDecodePendingItemPage)->Unit(benchmark::kMillisecond);

// A 50-page read (49,999 rows). The page fetch keeps a copy of every reply it
// served; a reply the loop has let go is no longer shared, so pages_alive
// counts the replies the loop still held when the next page was asked for,
// the one being read included. Target: 1.
static void BM_PagedReadFiftyPages(benchmark::State &state)
{
    ensureApplication();
    const QByteArray full = pendingItemsReply(1000);
    const QByteArray last = pendingItemsReply(999);
    qsizetype mostAlive = 0;
    for (auto _ : state) {
        QList<QByteArray> served;
        auto fetch = [&](qint64 first, qint64) -> QCoro::Task<QByteArray> {
            qsizetype alive = 1;
            for (QByteArray &reply : served)
                alive += reply.isDetached() ? 0 : 1;
            mostAlive = std::max(mostAlive, alive);
            // A fresh buffer per page, as a network reply would be.
            QByteArray reply(first < RestPaging::lastPageOffset ? full : last);
            reply.detach();
            served.append(reply);
            co_return reply;
        };
        const QList<PendingItem> rows =
            QCoro::waitFor(RestPaging::readAll<PendingItem>(QStringLiteral("pending_items(since)"), fetch));
        if (rows.size() != 49999)
            state.SkipWithError("wrong number of rows");
        // Only the fetch's own copies remain.
        for (QByteArray &reply : served)
            reply.clear();
    }
    state.counters["pages_alive"] = double(mostAlive);
}
BENCHMARK(BM_PagedReadFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(3);
