/*
 * Times the two per-redraw queries of the home tab, today's task rows and today's event count.
 * Both run over a state filled once with tasks, reminders and events placed around the current
 * time. The state is built before each timed loop, so only the queries are measured.
 */
#include "app_state/state/app_state.h"
#include "foundation/time/clock.h"

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A state over an unreachable backend (nothing is requested) holding 300
// own tasks, 1,000 reminders, 300 own events and 300 calendar events, due and
// starting over five weeks around today, every fifth without a date.
std::unique_ptr<AppState> filledState()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"key"_s};
    auto state = std::make_unique<AppState>(environment);

    const QDateTime now = Clock::current().now();
    QList<VelmoTask> tasks;
    for (int i = 0; i < 300; ++i) {
        VelmoTask task{.id = QUuid::createUuid(), .title = u"Task %1"_s.arg(i)};
        if (i % 5 != 0) {
            // Offsets run from -10 to 24 days; for example, i = 12 falls 2 days ahead. Odd i also
            // get a time, so i = 13 gives 13:30.
            task.dueDate = now.date().addDays(i % 35 - 10).toString(u"yyyy-MM-dd"_s);
            if (i % 2)
                task.dueTime = u"%1:30"_s.arg(i % 24, 2, 10, QLatin1Char('0'));
        }
        tasks.append(task);
    }
    QList<EventKitService::AppleReminder> reminders;
    for (int i = 0; i < 1000; ++i) {
        EventKitService::AppleReminder reminder{.id = u"r%1"_s.arg(i), .title = u"Reminder %1"_s.arg(i)};
        if (i % 5 != 0)
            reminder.due = now.addSecs(qint64(i % 35 - 10) * 86'400 + (i % 24) * 3'600);
        reminder.ekPriority = i % 10;
        reminders.append(reminder);
    }
    QList<VelmoEvent> ownEvents;
    QList<EventKitService::AppleCalendarEvent> appleEvents;
    for (int i = 0; i < 300; ++i) {
        VelmoEvent event{.id = QUuid::createUuid(), .title = u"Event %1"_s.arg(i)};
        if (i % 5 != 0)
            event.startDate = now.date().addDays(i % 35 - 10).toString(u"yyyy-MM-dd"_s);
        ownEvents.append(event);
        // Calendar events always get a start, unlike own events, and each one lasts one hour.
        const QDateTime start = now.addSecs(qint64(i % 35 - 10) * 86'400);
        appleEvents.append({.id = u"e%1"_s.arg(i), .title = u"Meeting"_s, .start = start, .end = start.addSecs(3600)});
    }
    // All four lists are handed to the state before any query runs.
    state->setVelmoTasks(tasks);
    state->setAppleReminders(reminders);
    state->setVelmoEvents(ownEvents);
    state->setAppleEvents(appleEvents);
    return state;
}

// The home tab and the popover ask for both on every redraw.
void BM_TodayTaskRows(benchmark::State &bench)
{
    const std::unique_ptr<AppState> state = filledState();
    for (auto _ : bench)
        benchmark::DoNotOptimize(state->todayTaskRows());
}
BENCHMARK(BM_TodayTaskRows)->Unit(benchmark::kMicrosecond);

void BM_TodayEventCount(benchmark::State &bench)
{
    const std::unique_ptr<AppState> state = filledState();
    for (auto _ : bench)
        benchmark::DoNotOptimize(state->todayEventCount());
}
BENCHMARK(BM_TodayEventCount)->Unit(benchmark::kMicrosecond);

} // namespace
