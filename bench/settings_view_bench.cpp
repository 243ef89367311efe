#include "screens/settings/settings_view.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "mac/calendar/event_kit_service.h"
#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;
using test::IcsFixture;

namespace {

constexpr int eventCount = 3000;

// 3,000 events in three calendars and two reminder lists, as a synced
// calendar folder holds them.
struct CalendarRoot
{
    QTemporaryDir dir;
    CalendarRoot()
    {
        IcsFixture fixture(dir.path());
        for (int calendar = 0; calendar < 3; ++calendar)
            fixture.addFolder(u"calendar-%1"_s.arg(calendar), u"Calendar %1"_s.arg(calendar), u"events"_s);
        fixture.addFolder(u"groceries"_s, u"Groceries"_s, u"reminders"_s);
        fixture.addFolder(u"work"_s, u"Work"_s, u"reminders"_s);
        for (int i = 0; i < eventCount; ++i) {
            const QString day = u"2026%1%2"_s.arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            fixture.writeFile(u"calendar-%1"_s.arg(i % 3), u"event-%1.ics"_s.arg(i),
                              IcsFixture::calendar(IcsFixture::event(
                                  u"event-%1"_s.arg(i), u"Meeting %1"_s.arg(i),
                                  {u"DTSTART:%1T090000Z"_s.arg(day), u"DTEND:%1T100000Z"_s.arg(day),
                                   u"DESCRIPTION:Planning with the team"_s})));
        }
    }
};

AppState::Environment offlineEnvironment()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
    return environment;
}

void drainDetachedTasks()
{
    while (detachedTasksRunning() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// The settings form as the application comes back, over a calendar store
// that has read nothing yet: the store's parse of 3,000 events must not land
// on the main thread. Measured is the main thread's part only; the lists
// land later from a worker. Target: under 16 ms.
static void BM_SettingsViewActivation(benchmark::State &bench)
{
    CalendarRoot root;
    AppState state(offlineEnvironment());
    SettingsView view(state);
    qint64 longestMicros = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        drainDetachedTasks();
        // A cold store each time: what a first activation meets.
        state.useEventKit(EventKitService(std::make_shared<IcalCalendarStore>(root.dir.path())));
        QElapsedTimer timer;
        bench.ResumeTiming();
        timer.start();
        view.handleBecomeActive();
        longestMicros = std::max(longestMicros, timer.nsecsElapsed() / 1000);
    }
    drainDetachedTasks();
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
    bench.counters["lists"] = double(view.reminderLists().size());
}
BENCHMARK(BM_SettingsViewActivation)->Unit(benchmark::kMillisecond)->Iterations(20);

namespace {

// A defaults store as a long-running copy has it: a full debug log beside
// the settings record.
void fillDebugLog()
{
    for (int i = 0; i < debugLogCapacity; ++i)
        debugLog(u"scan: page %1 read, 500 rows, cursor now 182734, judged 12, surfaced 1"_s.arg(i));
}

} // namespace

// One switch flipped in the shown form: the bound write reads the stored
// record, sets the field, saves it and redraws. Target: under 16 ms.
static void BM_SettingsViewToggle(benchmark::State &bench)
{
    fillDebugLog();
    AppState state(offlineEnvironment());
    SettingsView view(state);
    view.show();
    drainDetachedTasks();
    auto *toggle = view.findChild<QCheckBox *>(u"quietHoursToggle"_s);
    const quint64 decodedBefore = VelmoSettings::decodedSoFar();
    qint64 longestMicros = 0;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        toggle->click();
        longestMicros = std::max(longestMicros, timer.nsecsElapsed() / 1000);
    }
    drainDetachedTasks();
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
    bench.counters["decodes"] = double(VelmoSettings::decodedSoFar() - decodedBefore);
}
BENCHMARK(BM_SettingsViewToggle)->Unit(benchmark::kMillisecond)->Iterations(200);

// The form appearing again (a tab switch back to Settings): it reads the
// record and every value it shows afresh. Target: under 16 ms.
static void BM_SettingsViewAppear(benchmark::State &bench)
{
    fillDebugLog();
    AppState state(offlineEnvironment());
    SettingsView view(state);
    view.show();
    drainDetachedTasks();
    qint64 longestMicros = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        drainDetachedTasks();
        QElapsedTimer timer;
        bench.ResumeTiming();
        timer.start();
        view.handleAppear();
        longestMicros = std::max(longestMicros, timer.nsecsElapsed() / 1000);
    }
    drainDetachedTasks();
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
}
BENCHMARK(BM_SettingsViewAppear)->Unit(benchmark::kMillisecond)->Iterations(50);
