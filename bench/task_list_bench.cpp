#include "app_state/tasks/task_merge.h"
#include "app_state/tasks/task_section.h"

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A title of 3 to 8 words from a fixed list; seeds differ per row. Own rows
// made with the other word list share no word with any reminder, so every
// own row is compared with every reminder: the merge's worst case.
QString title(quint32 seed, bool otherWords)
{
    static const QStringList others{
        u"fix"_s,     u"bike"_s,    u"tyre"_s,   u"garage"_s, u"sort"_s,    u"photos"_s, u"album"_s,
        u"check"_s,   u"oil"_s,     u"level"_s,  u"car"_s,    u"wash"_s,    u"dog"_s,    u"walk"_s,
        u"tidy"_s,    u"desk"_s,    u"print"_s,  u"tickets"_s, u"train"_s,  u"station"_s, u"cancel"_s,
        u"gym"_s,     u"pay"_s,     u"gas"_s,    u"bill"_s,   u"meet"_s,    u"alex"_s,   u"lunch"_s,
    };
    static const QStringList words{
        u"pick"_s,    u"up"_s,      u"the"_s,       u"dry"_s,     u"cleaning"_s, u"before"_s,  u"friday"_s,
        u"call"_s,    u"plumber"_s, u"about"_s,     u"leak"_s,    u"under"_s,    u"sink"_s,    u"book"_s,
        u"dentist"_s, u"visit"_s,   u"send"_s,      u"invoice"_s, u"client"_s,   u"review"_s,  u"draft"_s,
        u"lease"_s,   u"renewal"_s, u"water"_s,     u"plants"_s,  u"order"_s,    u"birthday"_s, u"cake"_s,
        u"party"_s,   u"renew"_s,   u"passport"_s,  u"email"_s,   u"sam"_s,      u"quarterly"_s, u"budget"_s,
    };
    QStringList picked;
    const int count = 3 + int(seed % 6);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const QStringList &list = otherWords ? others : words;
        picked.append(list.at(qsizetype((seed >> 8) % quint32(list.size()))));
    }
    return picked.join(u' ');
}

QList<UITask> rows(const QString &prefix, int count, quint32 salt, bool otherWords = false)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<UITask> made;
    for (int i = 0; i < count; ++i) {
        UITask task;
        task.id = prefix + QString::number(i);
        task.title = title(quint32(i) * 7919u + salt, otherWords);
        task.isVelmo = prefix == u"velmo:"_s;
        task.listName = task.isVelmo ? u"Velmo"_s : u"Reminders"_s;
        // Due over five weeks around today, every fifth without a date.
        if (i % 5 != 0)
            task.due = now.addSecs(qint64(i % 35 - 10) * 86'400 + (i % 24) * 3'600);
        if (i % 11 == 0)
            task.priority = i % 2 ? u"high"_s : u"low"_s;
        made.append(task);
    }
    return made;
}

// 200 own tasks against 1,000 reminders, as the tasks list merges them on
// every drawing; with argument 1 no own task matches (every pair compared).
void mergeOwnTasksWithReminders(benchmark::State &state)
{
    const QList<UITask> own = rows(u"velmo:"_s, 200, 17u, state.range(0) == 1);
    const QList<UITask> reminders = rows(u"apple:"_s, 1000, 91u);
    qsizetype kept = 0;
    for (auto _ : state) {
        kept = mergeTasksWithoutDuplicates(own, reminders).size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["rows"] = double(kept);
}
BENCHMARK(mergeOwnTasksWithReminders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// All sections of 1,200 rows, in the week view and in the bucket layout.
void buildAllSections(benchmark::State &state)
{
    QList<UITask> all = rows(u"velmo:"_s, 200, 17u);
    all.append(rows(u"apple:"_s, 1000, 91u));
    const auto view = TaskViewPrefs::WeekView(state.range(0));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskSection::buildAll(all, now, view, true));
}
BENCHMARK(buildAllSections)
    ->Arg(int(TaskViewPrefs::WeekView::weekdaysWeekend))
    ->Arg(int(TaskViewPrefs::WeekView::off))
    ->Unit(benchmark::kMillisecond);

} // namespace
