#include "app_state/state/app_state.h"
#include "app_state/rules/launch_cleanup.h"
#include "extraction/ledgers/item_enrichment.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

AppState::Environment offlineEnvironment()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
    return environment;
}

// A loaded queue: 100 typed items of the last day, in backend order.
QList<PendingItem> queue()
{
    QList<PendingItem> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 100; ++i) {
        PendingItem item;
        item.id = QUuid::createUuid();
        item.userId = QUuid::createUuid();
        item.sourceType = u"imessage"_s;
        item.actionType = u"task"_s;
        item.suggestedTitle = u"Send the signed lease to Dana #%1"_s.arg(i);
        item.aiSummary = u"Dana needs the signed lease back before Friday"_s;
        item.sender = u"+1555%1"_s.arg(1000000 + i);
        item.confidenceScore = (i % 7) / 7.0;
        item.status = u"pending"_s;
        item.createdAt = now.addSecs(-i * 600);
        items.append(item);
    }
    return items;
}

// Writes the cache directly: count entries, plus one for each given item.
void storeCache(int count, const QList<PendingItem> &items)
{
    QJsonObject object;
    const auto entry = [](const QString &summary) {
        return QJsonObject{{u"summary"_s, summary}, {u"category"_s, u"Work"_s}};
    };
    for (int i = 0; i < count; ++i)
        object.insert(uuidText(QUuid::createUuid()), entry(u"Confirm the walkthrough time with the crew #%1"_s.arg(i)));
    for (const PendingItem &item : items)
        object.insert(uuidText(item.id), entry(*item.aiSummary));
    DefaultsStore::standard().setValue(QLatin1String(enrichmentsStorageKey),
                                       QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The main-thread part of a queue load once the rows are in: clean-up
// decision, order, publication and the enrichment pass.
void publishLoad(AppState &state, QList<PendingItem> rows)
{
    const QSet<QUuid> ids = staleOrJunkItemIds(rows, VelmoSettings::load());
    rows.removeIf([&ids](const PendingItem &item) { return ids.contains(item.id); });
    std::stable_sort(rows.begin(), rows.end(), PendingItem::queueOrder);
    state.setPendingItems(rows);
    state.enrichPendingItems();
}

} // namespace

// A load of 100 items already enriched in memory (every reload after the
// first). Target: at most 5 ms.
static void BM_LoadOf100EnrichedItems(benchmark::State &state)
{
    const QList<PendingItem> rows = queue();
    storeCache(0, rows);
    AppState appState(offlineEnvironment());
    publishLoad(appState, rows);
    for (auto _ : state) {
        appState.setPendingItems({});
        publishLoad(appState, rows);
    }
    benchmark::DoNotOptimize(appState.enrichments().size());
}
BENCHMARK(BM_LoadOf100EnrichedItems)->Unit(benchmark::kMillisecond);

// The first load of a run: 100 items enriched in an earlier run, taken from
// the cache one by one. Target: at most 5 ms.
static void BM_FirstLoadOf100CachedItems(benchmark::State &state)
{
    const QList<PendingItem> rows = queue();
    storeCache(0, rows);
    for (auto _ : state) {
        state.PauseTiming();
        auto appState = std::make_unique<AppState>(offlineEnvironment());
        state.ResumeTiming();
        publishLoad(*appState, rows);
        state.PauseTiming();
        appState.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLoadOf100CachedItems)->Unit(benchmark::kMillisecond);

// One new judgment stored beside 5,000 cached ones: the cache is read and
// rewritten whole. Target: at most 25 ms.
static void BM_NewJudgmentBeside5000Cached(benchmark::State &state)
{
    AppState appState(offlineEnvironment());
    appState.setItemJudge([](QString) -> QCoro::Task<ItemEnrichment> {
        co_return ItemEnrichment{u"Reply to Dana about the lease"_s, u"Work"_s};
    });
    for (auto _ : state) {
        state.PauseTiming();
        storeCache(5000, {});
        PendingItem fresh = queue().first();
        state.ResumeTiming();
        QCoro::waitFor(appState.enrichItems({fresh}));
    }
}
BENCHMARK(BM_NewJudgmentBeside5000Cached)->Unit(benchmark::kMillisecond);

// Asked on every redraw. Target: at most 1 ms.
static void BM_ReadinessIssues(benchmark::State &state)
{
    AppState appState(offlineEnvironment());
    appState.setNeedsFDA(true);
    SleepSettings power;
    power.sleepsWhileIdle = true;
    appState.setPowerSnapshot(power);
    for (auto _ : state)
        benchmark::DoNotOptimize(appState.readinessIssues());
}
BENCHMARK(BM_ReadinessIssues)->Unit(benchmark::kMicrosecond);
