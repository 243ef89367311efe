/*
 * Answers every store call as a store with no reachable calendars. Status is Denied for both
 * kinds, a request for access is refused without an error, and reads return empty lists or none.
 * createCalendar, addEvent, addReminder and updateReminder each return the reason given at
 * construction as their error.
 */
#include "platform/calendar/closed_calendar_store.h"

namespace velmo {

ClosedCalendarStore::ClosedCalendarStore(QString reason)
    : m_reason(std::move(reason))
{
}

CalendarStore::AuthorizationStatus ClosedCalendarStore::authorizationStatus(EntityType) const
{
    return AuthorizationStatus::Denied;
}

CalendarStore::AccessAnswer ClosedCalendarStore::requestFullAccess(EntityType)
{
    // Refused with no error, so a caller sees a plain denial rather than a failed request.
    return {false, std::nullopt};
}

QList<CalendarStore::Source> ClosedCalendarStore::sources() const
{
    return {};
}

QList<CalendarStore::Calendar> ClosedCalendarStore::calendars(EntityType) const
{
    return {};
}

std::optional<CalendarStore::Calendar> ClosedCalendarStore::calendar(const QString &) const
{
    return std::nullopt;
}

std::optional<CalendarStore::Calendar> ClosedCalendarStore::defaultCalendar(EntityType) const
{
    return std::nullopt;
}

CalendarStore::Outcome<CalendarStore::Calendar> ClosedCalendarStore::createCalendar(EntityType, const QString &,
                                                                                    const QString &)
{
    return Error{m_reason};
}

std::optional<CalendarStore::Reminder> ClosedCalendarStore::reminder(const QString &) const
{
    return std::nullopt;
}

QList<CalendarStore::Reminder> ClosedCalendarStore::reminders(const ReminderQuery &) const
{
    return {};
}

QList<CalendarStore::Event> ClosedCalendarStore::events(const QDateTime &, const QDateTime &, const QStringList &) const
{
    return {};
}

CalendarStore::Outcome<QString> ClosedCalendarStore::addEvent(const NewEvent &)
{
    return Error{m_reason};
}

CalendarStore::Outcome<QString> ClosedCalendarStore::addReminder(const NewReminder &)
{
    return Error{m_reason};
}

std::optional<CalendarStore::Error> ClosedCalendarStore::updateReminder(const QString &, const ReminderChange &)
{
    return Error{m_reason};
}

// Nothing is read or cached, so there is nothing to forget.
void ClosedCalendarStore::reset() {}

} // namespace velmo
