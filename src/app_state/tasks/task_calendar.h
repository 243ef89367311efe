#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace velmo {

// The calendar the tasks list counts days in: local dates in the clock's time
// zone, weeks from Monday or from Sunday, weekend days as the system locale
// has them.
struct TaskCalendar
{
    QTimeZone zone;
    bool mondayFirst = false;

    // The clock's zone with the given first weekday.
    static TaskCalendar current(bool mondayFirst);

    // The local date of an instant.
    QDate dateOf(const QDateTime &instant) const { return instant.toTimeZone(zone).date(); }
    // The first instant of a local date (which may be later than midnight
    // where a clock change skips it).
    QDateTime startOfDay(QDate date) const { return date.startOfDay(zone); }
    // The first day of the week that holds date: the latest first weekday at
    // or before it.
    QDate weekStart(QDate date) const;
    // Whether the system locale leaves the day out of its working week.
    static bool isWeekend(QDate date);
};

} // namespace velmo
