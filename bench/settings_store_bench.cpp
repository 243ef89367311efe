#include "foundation/settings/velmo_settings.h"

#include <benchmark/benchmark.h>

using namespace velmo;

// VelmoSettings::load of a record with every member stored, as readers call it
// on every use (planning sheets on each redraw).
static void BM_SettingsLoadFullRecord(benchmark::State &state)
{
    VelmoSettings settings;
    settings.provider = AIProvider::openai;
    settings.sportsTeams = {QStringLiteral("Arsenal"), QStringLiteral("Golden State Warriors"), QStringLiteral("Yankees")};
    settings.stockTickers = {QStringLiteral("AAPL"), QStringLiteral("MSFT"), QStringLiteral("NVDA"), QStringLiteral("TSLA")};
    settings.newsKeywords = {QStringLiteral("AI"), QStringLiteral("Housing"), QStringLiteral("Climate")};
    settings.scanCadence = ScanCadence::thrice;
    settings.awayEndsAt = QDateTime::currentDateTimeUtc().addDays(2);
    settings.awayStartedAt = QDateTime::currentDateTimeUtc();
    settings.awayWindowID = QStringLiteral("6F1C2B7E-0D55-4E0A-9F0B-3A2C1D4E5F60");
    settings.awayMessage = QStringLiteral("I'm away until Monday and will reply when I'm back.");
    settings.awayEscalation = QStringLiteral("If it's urgent, call the office.");
    VelmoSettings::save(settings);

    for (auto _ : state)
        benchmark::DoNotOptimize(VelmoSettings::load());
}
BENCHMARK(BM_SettingsLoadFullRecord)->Repetitions(5)->ReportAggregatesOnly(true);
