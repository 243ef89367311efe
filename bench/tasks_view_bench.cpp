/*
 * Times the tasks screen over a fixed data set of 300 own tasks and 1,000 reminders. A Screen
 * builds an offline AppState, hands it both lists and creates a 900 by 700 MacTasksView over it.
 * One benchmark swaps the reminder list on every iteration so the model rebuilds its rows. The
 * other repeats one of four screen choices, picked by the argument, and then clears the
 * hidden-list setting it may have left in the shared defaults store.
 */
#include "screens/tasks/mac_tasks_view.h"

#include "app_state/state/app_state.h"
#include "app_state/tasks/task_view_prefs.h"
#include "platform/defaults_store.h"
#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_list_view_p.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

const QStringList words{u"pick"_s,   u"up"_s,     u"dry"_s,     u"cleaning"_s, u"call"_s,   u"plumber"_s,
                        u"book"_s,   u"dentist"_s, u"send"_s,   u"invoice"_s,  u"lease"_s,  u"water"_s,
                        u"plants"_s, u"order"_s,  u"cake"_s,    u"renew"_s,    u"passport"_s, u"budget"_s};

// Word count is 3 + seed % 5, so 3 to 7 words. Seed 7, for example, gives 5 words followed by "
// 7".
QString title(int seed)
{
    QStringList picked;
    // The multiplier spreads neighbouring seeds apart before the linear congruential steps, so
    // rows 1 and 2 do not start from nearly the same state.
    quint32 state = quint32(seed) * 2654435761u;
    for (int i = 0; i < 3 + seed % 5; ++i) {
        state = state * 1664525u + 1013904223u;
        picked.append(words.at(qsizetype((state >> 8) % quint32(words.size()))));
    }
    // The appended seed makes every title distinct, even when two seeds draw the same words.
    return picked.join(u' ') + u' ' + QString::number(seed);
}

// 300 own tasks and 1,000 reminders in five lists, due over five weeks
// around today, a few with priorities.
struct Lists
{
    QList<VelmoTask> own;
    QList<EventKitService::AppleReminder> reminders;
};

Lists lists()
{
    Lists made;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 300; ++i) {
        VelmoTask task;
        task.id = QUuid::createUuid();
        task.title = title(i);
        // Four rows in five get a due day, as a yyyy-MM-dd string from 10 days back to 24 days
        // ahead. Row 1 falls 9 days back; rows 0, 5 and 10 have none.
        if (i % 5)
            task.dueDate = now.addDays(i % 35 - 10).date().toString(u"yyyy-MM-dd"_s);
        // Every 13th row gets a priority: odd rows high, even rows low, so row 0 is low and row 13
        // is high.
        if (i % 13 == 0)
            task.priority = i % 2 ? u"high"_s : u"low"_s;
        task.createdAt = now;
        made.own.append(task);
    }
    const QStringList names{u"Groceries"_s, u"Home"_s, u"Work"_s, u"Errands"_s, u"Family"_s};
    for (int i = 0; i < 1000; ++i) {
        EventKitService::AppleReminder reminder;
        reminder.id = u"r%1"_s.arg(i);
        // Offsetting the seeds by 10,000 keeps reminder titles apart from the own titles, whose
        // seeds run from 0 to 299.
        reminder.title = title(10'000 + i);
        // Rows cycle through the five list names, so each list holds 200 reminders.
        reminder.listName = names.at(i % names.size());
        reminder.colorHex = u"#34A853"_s;
        // Three reminders in four are due, as a full date-time from 5 days back to 24 days ahead.
        if (i % 4)
            reminder.due = now.addDays(i % 30 - 5);
        made.reminders.append(reminder);
    }
    return made;
}

// Points the message database at a path that does not exist and the backend at a loopback address,
// so building the state reads no messages.
AppState::Environment offlineEnvironment()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
    return environment;
}

// State is declared first so it is destroyed last, after the view that holds a reference to it.
// Data is filled in before the constructor body runs.
struct Screen
{
    std::unique_ptr<AppState> state = std::make_unique<AppState>(offlineEnvironment());
    std::unique_ptr<MacTasksView> view;
    Lists data = lists();

    Screen()
    {
        // The week layout and both lists are set before the view is created, so it starts over the
        // full data.
        TaskViewPrefs::setWeekView(TaskViewPrefs::WeekView::weekdaysWeekend);
        state->setVelmoTasks(data.own);
        state->setAppleReminders(data.reminders);
        view = std::make_unique<MacTasksView>(*state);
        view->resize(900, 700);
    }
};

} // namespace

// The reminders change: merged with the own tasks, filtered, sectioned and
// laid out. Target: at most 60 ms.
static void BM_TasksViewListsChanged(benchmark::State &bench)
{
    Screen screen;
    QList<EventKitService::AppleReminder> other = screen.data.reminders;
    // Only the last title differs, so each call passes a list that differs from the one before.
    // The first iteration sends the edited copy.
    other.last().title += u" (edited)"_s;
    bool flip = false;
    for (auto _ : bench) {
        screen.state->setAppleReminders(flip ? screen.data.reminders : other);
        flip = !flip;
        benchmark::DoNotOptimize(screen.view->model()->rowCount());
    }
    bench.counters["rows"] = double(screen.view->model()->rowCount());
}
BENCHMARK(BM_TasksViewListsChanged)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A choice made on the screen: the list filter, a hidden list, a collapsed
// section, a reordering drop. Target: at most 10 ms each.
static void BM_TasksViewChoice(benchmark::State &bench)
{
    Screen screen;
    MacTasksView &view = *screen.view;
    QString first;
    for (const TaskDisplayRow &row : view.model()->rows()) {
        if (row.kind == TaskDisplayRow::Kind::task && first.isEmpty())
            first = row.task.id;
    }
    int step = 0;
    for (auto _ : bench) {
        // The argument picks the choice; step alternates each case between two states. Case 0
        // starts with Groceries, case 1 hides Home first, and case 2 collapses first.
        switch (bench.range(0)) {
        case 0:
            view.setSelectedList(step % 2 ? u"All"_s : u"Groceries"_s);
            break;
        case 1:
            view.setListShown(u"Home"_s, step % 2);
            break;
        case 2:
            view.toggleSectionCollapsed(u"future"_s, step % 2 == 0);
            break;
        case 3: {
            // The group is looked up again on every iteration because a drop can move the row.
            const QString group = view.model()->row(view.model()->rowOfTask(first)).groupId;
            benchmark::DoNotOptimize(view.handleDrop(first, group, std::nullopt));
            break;
        }
        }
        ++step;
    }
    // Case 1 stores hidden lists in the shared defaults, so they are removed here to keep them out
    // of later runs.
    DefaultsStore::standard().remove(u"tasks.hiddenLists"_s);
}
BENCHMARK(BM_TasksViewChoice)
    ->ArgName("filter_hide_collapse_drop")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
