// iCalendar files other programs write into the calendar folders, read the
// way the calendar store reads them: libical's parser, our mapping of events
// and reminders, the expansion of repeating events and the in-place edit of
// a reminder.

#include "fuzz_environment.h"

#include "platform/calendar/ical_items.h"
#include "platform/calendar/ical_line_edit.h"

#include <libical/ical.h>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace velmo;
    const QByteArray text = fuzz::bytes(data, size);
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now = fuzz::referenceTime();

    // The line editor works on the raw text whether or not libical reads it.
    ical::componentLines(text, "VTODO", u"a"_s);

    const ical::ComponentPtr calendar = ical::parseCalendar(text);
    if (!calendar)
        return 0;
    ical::ReadContext context{zone, u"fuzz"_s, {}, {}};
    ical::readEvents(calendar.get(), context);
    const QList<CalendarStore::Reminder> reminders = ical::readReminders(calendar.get(), context);
    ical::occurrences(calendar.get(), now.addDays(-7), now.addDays(35), context);

    CalendarStore::ReminderChange change;
    change.completed = true;
    change.due = CalendarStore::DueDate{QDate(2026, 3, 6), 9, 30, zone};
    change.priority = 1;
    for (const CalendarStore::Reminder &reminder : reminders) {
        if (reminder.identifier.isEmpty())
            continue;
        const std::optional<QByteArray> edited = ical::editReminder(text, reminder.identifier, change, now, zone);
        const ical::ComponentPtr reread = edited ? ical::parseCalendar(*edited) : nullptr;
        if (!reread)
            break;
        // The edit reads back as the change asked.
        ical::ReadContext again{zone, u"fuzz"_s, {}, {}};
        for (const CalendarStore::Reminder &after : ical::readReminders(reread.get(), again)) {
            if (after.identifier != reminder.identifier)
                continue;
            fuzz::check(after.completed && after.priority == 1, "an edited reminder reads as changed");
            break;
        }
        break;
    }
    return 0;
}
