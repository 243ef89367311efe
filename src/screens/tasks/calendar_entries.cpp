/*
 * Converts an event from EventKitService into a CalEvent in the clock's time zone. Timed events
 * get a C-locale time label and minutes since midnight, which order the day's list.
 */
#include "screens/tasks/calendar_entries.h"

#include "foundation/time/clock.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

CalEvent fromAppleEvent(const EventKitService::AppleCalendarEvent &event)
{
    const QTimeZone zone = Clock::current().timeZone();
    const QDateTime start = event.start.toTimeZone(zone);
    CalEvent entry;
    entry.id = event.id;
    entry.title = event.title;
    // The day is the start of the local date, so events on the same local day share one instant.
    entry.day = start.date().startOfDay(zone);
    if (event.isAllDay) {
        entry.timeLabel = u"All day"_s;
    } else {
        entry.timeLabel = QLocale::c().toString(start.time(), u"h:mm AP"_s);
        // Example: 9:05 gives 9*60 + 5 = 545.
        entry.minutes = start.time().hour() * 60 + start.time().minute();
    }
    entry.isVelmo = false;
    entry.colorHex = event.calendarColorHex;
    return entry;
}

} // namespace velmo
