#include "foundation/debug_log.h"
#include "mac/messages/sqlite_statement.h"
#include "platform/defaults_store.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmo;

// debugLog on a full 400-line log: the steady state of a long-running
// program, where every call drops the oldest line.
static void BM_DebugLogOnFullLog(benchmark::State &state)
{
    QStringList full;
    for (int i = 0; i < debugLogCapacity; ++i)
        full.append(QStringLiteral("scan: unit %1 judged by the keyword filter, confidence 0.62, not actionable").arg(i));
    DefaultsStore::standard().setValue(QLatin1String(debugLogKey), full);

    for (auto _ : state)
        debugLog(QStringLiteral("scan: page 3 read, 500 rows, cursor now 182734"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugLogOnFullLog)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Before the benches' fixtures open SQLite, as the program's own first
    // open does.
    velmo::prepareSqliteForThreads();
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    // Widgets are measured too, drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
