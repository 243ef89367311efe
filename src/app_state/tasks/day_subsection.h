#pragma once

#include "app_state/tasks/task_calendar.h"
#include "app_state/tasks/task_view_prefs.h"
#include "app_state/tasks/ui_task.h"

#include <QDate>
#include <QList>
#include <QString>

namespace velmo {

// One day, or the pooled weekend, inside a week-view section. Its id is a day
// id ("today", "day:monday", "weekend", "next:day:friday", ...) and also its
// identity.
struct DaySubsection
{
    QString id;
    QString title;
    QList<UITask> tasks;
    bool isToday = false;

    bool operator==(const DaySubsection &) const = default;

    // The seven days from firstDay, each with its rows due that day (none for
    // days before today), ordered under the day's id. In the weekdaysWeekend
    // view the weekend days are pooled into one last "weekend" day. Days
    // without rows are kept.
    static QList<DaySubsection> buildWeek(QDate firstDay, const QList<UITask> &rows, QDate today,
                                          const TaskCalendar &calendar, TaskViewPrefs::WeekView view,
                                          const QString &prefix);
};

size_t qHash(const DaySubsection &day, size_t seed = 0);

} // namespace velmo
