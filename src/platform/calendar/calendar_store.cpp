#include "platform/calendar/calendar_store.h"

namespace velmo {

std::optional<QDateTime> wallClockInstant(QDate date, QTime time, const QTimeZone &zone)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return std::nullopt;
    const QDateTime asUtc(date, time, QTimeZone::utc());
    const QDateTime moment(date, time, zone);
    if (moment.isValid()) {
        // Qt takes the later of a repeated time; the offset of the day before
        // finds the earlier one.
        const QDateTime earlier = asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
        const QDateTime local = earlier.toTimeZone(zone);
        if (earlier < moment && local.date() == date && local.time() == time)
            return local;
        return moment;
    }
    // Skipped: read with the offset before the gap, the time lies past the
    // change, so the change itself is the first instant after the gap.
    const QDateTime pastTheChange = asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
    const QTimeZone::OffsetData change = zone.previousTransition(pastTheChange.addSecs(1));
    if (!change.atUtc.isValid())
        return std::nullopt;
    return change.atUtc.toTimeZone(zone);
}

std::optional<QDateTime> CalendarStore::DueDate::toDateTime(const QTimeZone &userZone) const
{
    return wallClockInstant(date, QTime(hour.value_or(0), minute.value_or(0)),
                            timeZone.isValid() ? timeZone : userZone);
}

std::optional<CalendarStore::Calendar> CalendarStore::calendarHolding(const QString &identifier, EntityType type) const
{
    std::optional<Calendar> found = calendar(identifier);
    if (found && found->entityType != type)
        return std::nullopt;
    return found;
}

bool CalendarStore::ReminderQuery::matches(const Reminder &reminder, const QTimeZone &userZone) const
{
    if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(reminder.calendarIdentifier))
        return false;
    const auto within = [this](const std::optional<QDateTime> &moment) {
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
