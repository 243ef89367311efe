/*
 * Turns a reminder's due date into a point in time and decides whether a reminder belongs to a
 * query, testing calendars first, then completion state, then the optional start and end bounds.
 */
#include "platform/calendar_store.h"

namespace velmo {

std::optional<QDateTime> CalendarStore::DueDate::toDateTime(const QTimeZone &userZone) const
{
    if (!date.isValid())
        return std::nullopt;
    // A missing hour or minute counts as zero, so a date-only due date falls at midnight; hour 9
    // without a minute gives 09:00.
    const QTime time(hour.value_or(0), minute.value_or(0));
    if (!time.isValid())
        return std::nullopt;
    // The due date's own zone wins, and the user's zone is used only when it has no valid one.
    const QDateTime moment(date, time, timeZone.isValid() ? timeZone : userZone);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

bool CalendarStore::ReminderQuery::matches(const Reminder &reminder, const QTimeZone &userZone) const
{
    if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(reminder.calendarIdentifier))
        return false;
    const auto within = [this](const std::optional<QDateTime> &moment) {
        // With no bounds even a reminder without a moment passes; once any bound is set, a missing
        // moment fails.
        if (!start && !end)
            return true;
        if (!moment)
            return false;
        return (!start || *moment >= *start) && (!end || *moment <= *end);
    };
    switch (kind) {
    case Kind::All:
        return true;
    case Kind::Incomplete:
        return !reminder.completed && within(reminder.due ? reminder.due->toDateTime(userZone) : std::nullopt);
    case Kind::Completed:
        return reminder.completed && within(reminder.completionDate);
    }
    return false;
}

} // namespace velmo
