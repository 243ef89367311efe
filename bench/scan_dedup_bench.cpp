#include "scanner/settling/scan_dedup.h"

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

// A title of 60 to 80 characters from a fixed word list, without numbers, so
// no number guard cuts a comparison short.
QString title(quint32 seed, int length)
{
    static const QStringList words{
        QStringLiteral("pick"),     QStringLiteral("up"),      QStringLiteral("the"),      QStringLiteral("dry"),
        QStringLiteral("cleaning"), QStringLiteral("before"),  QStringLiteral("friday"),   QStringLiteral("call"),
        QStringLiteral("plumber"),  QStringLiteral("about"),   QStringLiteral("leak"),     QStringLiteral("under"),
        QStringLiteral("sink"),     QStringLiteral("book"),    QStringLiteral("dentist"),  QStringLiteral("visit"),
        QStringLiteral("send"),     QStringLiteral("invoice"), QStringLiteral("client"),   QStringLiteral("review"),
        QStringLiteral("draft"),    QStringLiteral("lease"),   QStringLiteral("renewal"),  QStringLiteral("water"),
        QStringLiteral("plants"),   QStringLiteral("while"),   QStringLiteral("away"),     QStringLiteral("order"),
        QStringLiteral("birthday"), QStringLiteral("cake"),    QStringLiteral("for"),      QStringLiteral("party"),
    };
    QString text = QStringLiteral("Contact %1 — ").arg(QChar(u'A' + seed % 26));
    while (text.size() < length) {
        seed = seed * 1664525u + 1013904223u;
        text += words.at(qsizetype((seed >> 8) % quint32(words.size()))) + QLatin1Char(' ');
    }
    return text.left(length).trimmed();
}

// One candidate against 500 known items from the same sender and chat that
// it matches none of: every item is compared, as in the worst case of a
// settled verdict.
void matchAgainstKnownItems(benchmark::State &state)
{
    QList<ScanDedup::SeenItem> known;
    for (int i = 0; i < 500; ++i) {
        ScanDedup::SeenItem item;
        item.title = title(quint32(i) * 7919u + 17u, 60 + i % 21);
        item.sender = QStringLiteral("+15550001111");
        item.type = QStringLiteral("task");
        item.status = QStringLiteral("pending");
        item.chatGUID = QStringLiteral("iMessage;-;+15550001111");
        known.append(item);
    }
    const QString candidate = QStringLiteral("Sam — confirm the quarterly budget spreadsheet with accounting team");
    const std::optional<QString> sender = QStringLiteral("+15550001111");
    const std::optional<QString> chat = QStringLiteral("iMessage;-;+15550001111");
    for (auto _ : state) {
        const ScanDedup::Match found = ScanDedup::match(candidate, sender, QStringLiteral("task"), chat, known);
        if (found.index || found.comparisons.size() != known.size())
            state.SkipWithError("the candidate matched a known item");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(matchAgainstKnownItems)->Unit(benchmark::kMillisecond);

} // namespace
