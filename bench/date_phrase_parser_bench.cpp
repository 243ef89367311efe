#include "foundation/time/date_phrase_parser.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmo;

// One call per phrase of a mix like the judged messages: clock times, weekday
// names, slash dates and texts with no date at all.
static void BM_ParseDatePhrase(benchmark::State &state)
{
    const QStringList phrases = {
        QStringLiteral("Can you call the roofer tomorrow at 7 about the leak over the garage?"),
        QStringLiteral("Dentist appointment moved to next friday at 3:30pm, please confirm"),
        QStringLiteral("The invoice for 12/25 is attached, pay when you can"),
        QStringLiteral("lol that was the best game I have seen all season, we should go again"),
        QStringLiteral("Let's meet this evening near the office if that works for you"),
        QStringLiteral("Reminder: your table for 4 is confirmed for Saturday at 7:45 PM"),
    };
    const QDateTime reference(QDate(2026, 1, 14), QTime(15, 0), QTimeZone::utc());
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseDatePhrase(phrases[i], reference));
        i = (i + 1) % phrases.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDatePhrase)->Repetitions(5)->ReportAggregatesOnly(true);
