/*
 * Finds week starts in the clock's zone, and weekend days by the system locale, for the tasks
 * list.
 */
#include "app_state/tasks/task_calendar.h"

#include "foundation/time/clock.h"

#include <QLocale>

namespace velmo {

TaskCalendar TaskCalendar::current(bool mondayFirst)
{
    return {Clock::current().timeZone(), mondayFirst};
}

QDate TaskCalendar::weekStart(QDate date) const
{
    const int first = mondayFirst ? Qt::Monday : Qt::Sunday;
    // Steps back to the first weekday. For example, a Wednesday (3) with Monday first goes back 2
    // days, and a Sunday (7) with Sunday first goes back 0.
    return date.addDays(-((date.dayOfWeek() - first + 7) % 7));
}

bool TaskCalendar::isWeekend(QDate date)
{
    return !QLocale::system().weekdays().contains(Qt::DayOfWeek(date.dayOfWeek()));
}

} // namespace velmo
