#include "app_state/state/app_state.h"
#include "shell/windows/menu_bar_content_view.h"
#include "shell/shell_actions.h"
#include "shell/windows/status_tray.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

// Resident memory in kB, from the kernel's own count.
qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

// From nothing to the "Status item installed" line: the state, the popover
// content and the tray (offscreen: the stand-in window). Target: 300 ms.
static void BM_InstallStatusItem(benchmark::State &state)
{
    for (auto _ : state) {
        AppState appState;
        StatusTray tray(appState, ShellActions::forState(appState));
        tray.install();
        benchmark::DoNotOptimize(tray.popover());
    }
}
BENCHMARK(BM_InstallStatusItem)->Unit(benchmark::kMillisecond);

// 10,000 icon updates as the count climbs, scans start and stop: the tray
// stays resident for days, so the updates must not grow it. The counter
// reports the growth in kB after a warm-up round (target: about 0).
static void BM_StatusIconUpdates10000(benchmark::State &state)
{
    AppState appState;
    StatusTray tray(appState, ShellActions::forState(appState));
    tray.install();
    auto round = [&] {
        for (int i = 0; i < 10000; ++i) {
            appState.setPendingCount(i % 400);
            appState.setIsScanning(i % 7 == 0);
        }
    };
    round();
    const qint64 before = residentKilobytes();
    for (auto _ : state)
        round();
    state.counters["rss_growth_kB"] = double(residentKilobytes() - before);
}
BENCHMARK(BM_StatusIconUpdates10000)->Unit(benchmark::kMillisecond)->Iterations(5);
