/*
 * Lays out a week view's subsections. Each of the seven days gets the rows due on it in the
 * calendar's zone, ordered by TaskSection::orderTasks under that day's id. In the weekdaysWeekend
 * view, the weekend days are folded into one trailing "weekend" subsection.
 */
#include "app_state/tasks/day_subsection.h"

#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_section.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace velmo {

QList<DaySubsection> DaySubsection::buildWeek(QDate firstDay, const QList<UITask> &rows, QDate today,
                                              const TaskCalendar &calendar, TaskViewPrefs::WeekView view,
                                              const QString &prefix)
{
    // Each row's local day is found once, not once per day of the week.
    std::vector<QDate> dueDays;
    dueDays.reserve(size_t(rows.size()));
    for (const UITask &row : rows)
        dueDays.push_back(row.due ? calendar.dateOf(*row.due) : QDate());

    const bool pooled = view == TaskViewPrefs::WeekView::weekdaysWeekend;
    QList<DaySubsection> days;
    QList<UITask> weekend;
    bool weekendIsToday = false;
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = firstDay.addDays(offset);
        const bool isToday = day == today;
        QList<UITask> dayRows;
        // Days before today stay empty, so rows due on them are not listed here.
        if (day >= today) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (dueDays[size_t(i)] == day)
                    dayRows.append(rows.at(i));
            }
        }
        // Pooled rows are collected in the order of the week, and the pool counts as today when
        // any of its days is today.
        if (pooled && TaskCalendar::isWeekend(day)) {
            weekend.append(dayRows);
            weekendIsToday = weekendIsToday || isToday;
            continue;
        }
        // Today's subsection uses the bare "today" id without the prefix. The others are prefix,
        // "day:" and the English weekday, for example "next:day:friday".
        const QString id = isToday ? u"today"_s : prefix + u"day:"_s + DayGrouping::weekdayKey(day);
        const QString title = isToday ? u"Today"_s : DayGrouping::dayTitle(day);
        days.append({id, title, TaskSection::orderTasks(dayRows, id), isToday});
    }
    // The pool always comes last. In a Sunday-first week this puts Sunday's rows after Friday's.
    if (pooled) {
        const QString id = prefix + u"weekend"_s;
        days.append({id, u"Weekend"_s, TaskSection::orderTasks(weekend, id), weekendIsToday});
    }
    return days;
}

size_t qHash(const DaySubsection &day, size_t seed)
{
    return qHashMulti(seed, day.id, day.title, qHashRange(day.tasks.cbegin(), day.tasks.cend()), day.isToday);
}

} // namespace velmo
