/*
 * Builds the tasks list's sections. buildAll splits rows by priority and lays out the rows without
 * priority as due-date buckets or through weekSections. orderTasks orders a group's rows by its
 * stored manual order or by sort index. sortByRank places the middle sections between the high-
 * and low-priority ones.
 */
#include "app_state/tasks/task_section.h"

#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_bucket.h"
#include "app_state/tasks/task_calendar.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Joins the days' rows in day order, which gives a week section its flat row list.
QList<UITask> tasksOfDays(const QList<DaySubsection> &days)
{
    QList<UITask> rows;
    for (const DaySubsection &day : days)
        rows.append(day.tasks);
    return rows;
}

} // namespace

int TaskSection::rank(const QString &id)
{
    // Both urgent ids rank -1, so they lead any middle section. Unknown ids rank 50, which puts
    // them between future (3) and low (99).
    if (id == u"urgent"_s || id == u"dueToday"_s)
        return -1;
    if (id == u"thisWeek"_s)
        return 0;
    if (id == u"overdue"_s)
        return 1;
    if (id == u"nextWeek"_s)
        return 2;
    if (id == u"future"_s)
        return 3;
    if (id == u"low"_s)
        return 99;
    return 50;
}

QList<TaskSection> TaskSection::sortByRank(QList<TaskSection> sections)
{
    // The sort is stable, so sections of equal rank, such as two unknown ids at 50, keep the order
    // they were built in.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const TaskSection &a, const TaskSection &b) { return rank(a.id) < rank(b.id); });
    return sections;
}

QList<UITask> TaskSection::orderTasks(QList<UITask> rows, const QString &groupId)
{
    // Zero or one row needs no ordering and reads no stored value.
    if (rows.size() < 2)
        return rows;
    const QStringList stored = storedTaskOrder(groupId);
    if (stored.isEmpty()) {
        std::stable_sort(rows.begin(), rows.end(), &UITask::sortIndexBefore);
        return rows;
    }
    const UITask::StoredOrder order(stored);
    std::stable_sort(rows.begin(), rows.end(), &UITask::dueBefore);
    // Listed rows follow their stored positions. Unlisted rows all share the largest position, so
    // they come after the listed ones in due order. For example, stored [b, a] with c unlisted
    // gives b, a, c.
    std::stable_sort(rows.begin(), rows.end(), [&order](const UITask &a, const UITask &b) {
        return UITask::storedOrderBefore(a, b, order);
    });
    return rows;
}

QList<TaskSection> TaskSection::buildAll(const QList<UITask> &rows, const QDateTime &now, TaskViewPrefs::WeekView view,
                                         bool mondayFirst)
{
    QList<UITask> high;
    QList<UITask> low;
    QList<UITask> plain;
    for (const UITask &row : rows) {
        // The comparison is case-sensitive, and only an absent priority counts as plain.
        if (!row.priority)
            plain.append(row);
        else if (*row.priority == u"high"_s)
            high.append(row);
        else if (*row.priority == u"low"_s)
            low.append(row);
    }

    QList<TaskSection> middle;
    if (view == TaskViewPrefs::WeekView::off) {
        for (const auto &[bucket, members] : TaskBucket::groupTasks(plain))
            middle.append({bucket.rawValue(), bucket.sectionTitle(), members, false, {}});
    } else {
        middle = weekSections(plain, now, view, mondayFirst);
    }

    QList<TaskSection> sections;
    if (!high.isEmpty())
        sections.append({u"urgent"_s, u"Urgent"_s, orderTasks(high, u"urgent"_s), false, {}});
    // Only the middle sections are sorted by rank; high priority stays first and low priority
    // last, whatever their ranks.
    sections.append(sortByRank(std::move(middle)));
    if (!low.isEmpty())
        sections.append({u"low"_s, u"Low Priority"_s, orderTasks(low, u"low"_s), false, {}});
    return sections;
}

QList<TaskSection> TaskSection::weekSections(const QList<UITask> &rows, const QDateTime &now,
                                             TaskViewPrefs::WeekView view, bool mondayFirst)
{
    const TaskCalendar calendar = TaskCalendar::current(mondayFirst);
    const QDate today = calendar.dateOf(now);
    // If today is a Wednesday with Monday first, firstDay is two days back and lastDay four days
    // ahead. Next week is the seven days after lastDay.
    const QDate firstDay = calendar.weekStart(today);
    const QDate lastDay = firstDay.addDays(6);
    const QDate nextFirstDay = lastDay.addDays(1);
    const QDate nextLastDay = lastDay.addDays(7);

    QList<UITask> overdue;
    QList<UITask> nextWeek;
    QList<UITask> future;
    for (const UITask &row : rows) {
        if (!row.due) {
            future.append(row);
            continue;
        }
        const QDate day = calendar.dateOf(*row.due);
        // Rows due from today through lastDay go into none of these lists. This week's days are
        // built from all the rows instead.
        if (day < today)
            overdue.append(row);
        else if (day > nextLastDay)
            future.append(row);
        else if (day > lastDay)
            nextWeek.append(row);
    }

    QList<TaskSection> sections;
    if (!overdue.isEmpty())
        sections.append({u"overdue"_s, u"Overdue"_s, orderTasks(overdue, u"overdue"_s), false, {}});
    const QList<DaySubsection> thisWeekDays =
        DaySubsection::buildWeek(firstDay, rows, today, calendar, view, QString());
    sections.append({u"thisWeek"_s, u"This Week · "_s + DayGrouping::rangeLabel(firstDay, lastDay),
                     tasksOfDays(thisWeekDays), false, thisWeekDays});
    if (!nextWeek.isEmpty()) {
        const QList<DaySubsection> days =
            DaySubsection::buildWeek(nextFirstDay, nextWeek, today, calendar, view, u"next:"_s);
        sections.append({u"nextWeek"_s, u"Next Week · "_s + DayGrouping::rangeLabel(nextFirstDay, nextLastDay),
                         tasksOfDays(days), false, days});
    }
    if (!future.isEmpty())
        sections.append({u"future"_s, u"Future"_s, orderTasks(future, u"future"_s), false, {}});
    return sections;
}

size_t qHash(const TaskSection &section, size_t seed)
{
    // Combines every field, with tasks and days hashed as ranges, so sections equal under the
    // defaulted == also hash equal.
    return qHashMulti(seed, section.id, section.title, qHashRange(section.tasks.cbegin(), section.tasks.cend()),
                      section.isToday, qHashRange(section.days.cbegin(), section.days.cend()));
}

} // namespace velmo
