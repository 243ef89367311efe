#pragma once

#include "platform/calendar/calendar_store.h"

#include <QByteArray>
#include <QSet>

#include <memory>

struct icalcomponent_impl;

// Reading and writing events and reminders as iCalendar components
// (VEVENT, VTODO) with libical. Used by the iCalendar folder store.
namespace velmo::ical {

struct ComponentDeleter
{
    void operator()(icalcomponent_impl *component) const;
};
using ComponentPtr = std::unique_ptr<icalcomponent_impl, ComponentDeleter>;

// The VCALENDAR in text; null when the text is not an iCalendar object.
ComponentPtr parseCalendar(const QByteArray &text);
QByteArray serialize(icalcomponent_impl *calendar);

// How times without a known zone are read, and what a read ran into.
struct ReadContext
{
    QTimeZone userZone;
    QString calendarIdentifier;
    QSet<QString> unknownZones; // filled by the reads
    QStringList eventsWithoutStart; // UIDs of events left out, filled by the reads
    bool repeatsCutShort = false; // set when a file's repeats ran past what one read may cost
};

// The items of a VCALENDAR, in file order. Overrides of single occurrences
// (RECURRENCE-ID) are left out: they belong to their repeating item.
QList<CalendarStore::Event> readEvents(icalcomponent_impl *calendar, ReadContext &context);
QList<CalendarStore::Reminder> readReminders(icalcomponent_impl *calendar, ReadContext &context);

// Every occurrence of the calendar's events that overlaps [start, end):
// repeating events are expanded, excluded dates dropped and overridden
// occurrences replaced by their override.
QList<CalendarStore::Event> occurrences(icalcomponent_impl *calendar, const QDateTime &start, const QDateTime &end,
                                        ReadContext &context);

// A new VCALENDAR holding one item, stamped at now.
ComponentPtr newEventCalendar(const QString &uid, const CalendarStore::NewEvent &event, const QDateTime &now);
ComponentPtr newReminderCalendar(const QString &uid, const CalendarStore::NewReminder &reminder, const QDateTime &now);

// The text with the change applied to the VTODO with this UID (not an
// override), stamped at now; none when the text holds no such VTODO. Only the
// lines of the properties the change sets are rewritten (and DTSTAMP,
// LAST-MODIFIED and SEQUENCE, raised by one or added as 1; one that is not a
// number stays); every other line stays as its writer left it. A due in a
// zone keeps the zone the item was written in where the file names it, and is
// written in UTC otherwise, so every reader gets the same instant back.
std::optional<QByteArray> editReminder(const QByteArray &text, const QString &uid,
                                       const CalendarStore::ReminderChange &change, const QDateTime &now,
                                       const QTimeZone &userZone);

} // namespace velmo::ical
