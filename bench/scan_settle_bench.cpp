#include "ai/filter_trace.h"
#include "scanner/scanner_service.h"
#include "scanner/settling/dedup_trace.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

constexpr int storedItems = 300;
constexpr int keptItems = 1'000;

// A title of ordinary length made of random words, so no two match and each
// new item is compared with every item known before it.
QString title(const char *what, int number)
{
    quint32 seed = quint32(number) * 2654435761u + 12345u;
    QString text = QLatin1String(what);
    for (int word = 0; word < 7; ++word) {
        text += QLatin1Char(' ');
        for (int letter = 0; letter < 6; ++letter) {
            seed = seed * 1664525u + 1013904223u;
            text += QChar(u'a' + char16_t((seed >> 24) % 26));
        }
    }
    return text;
}

// The model's verdict on one message, surely actionable.
JudgedSegment judged(int number)
{
    ChatDatabase::RawMessage message;
    message.rowID = number + 1;
    message.guid = QStringLiteral("m%1").arg(number);
    message.content = QStringLiteral("Could you send over invoice %1 before Friday").arg(number);
    message.senderHandle = QStringLiteral("+1555%1").arg(number % 50, 7, 10, QLatin1Char('0'));
    message.chatGUID = QStringLiteral("iMessage;-;") + *message.senderHandle;
    message.date = QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()).addSecs(number);

    ExtractedAction action;
    action.actionable = true;
    action.confidence = 0.95;
    action.actionType = QStringLiteral("task");
    action.title = title("Send invoice", number);
    action.category = QStringLiteral("Work");
    action.summary = action.title;
    action.judgedBy = ExtractedAction::Judge::Model;
    return JudgedSegment{ThreadUnit{{message}}, action, 0, {}};
}

} // namespace

// Settling a long backlog's verdicts: 1,000 kept items, each checked for
// duplicates against the 300 stored items and every item kept before it,
// with a filter-trace and a dedup-trace line each (the traces start empty).
// Target: under 2 s.
static void BM_SettleThousandKeptItems(benchmark::State &state)
{
    QList<JudgedSegment> batch;
    for (int i = 0; i < keptItems; ++i)
        batch.append(judged(i));
    QList<ScanDedup::SeenItem> stored;
    for (int i = 0; i < storedItems; ++i) {
        ScanDedup::SeenItem item;
        item.title = title("Pay bill", 100'000 + i);
        item.id = QUuid::createUuid();
        item.confidence = 0.9;
        item.sender = QStringLiteral("+15559990000");
        item.type = QStringLiteral("payment");
        item.status = QStringLiteral("pending");
        stored.append(item);
    }

    qint64 traceBytes = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(DedupTrace::filePath());
        QFile::remove(FilterTrace::filePath());
        ScannerService scanner(std::nullopt);
        ScanRun &run = scanner.run();
        run.userId = QUuid::createUuid();
        run.result = ScanResult::started(false);
        run.extractor.forceHeuristic = true;
        run.knownItems = stored;
        state.ResumeTiming();

        QCoro::waitFor(scanner.decideBatch(batch));

        state.PauseTiming();
        kept = run.pendingInserts.size();
        traceBytes = QFileInfo(DedupTrace::filePath()).size();
        state.ResumeTiming();
    }
    state.counters["kept"] = double(kept);
    state.counters["dedup_trace_MiB"] = double(traceBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SettleThousandKeptItems)->Unit(benchmark::kMillisecond)->Iterations(1);
