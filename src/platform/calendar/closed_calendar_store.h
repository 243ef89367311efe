#pragma once

#include "platform/calendar/calendar_store.h"

namespace velmo {

// The calendars of a run that may reach none: access is denied and cannot
// be granted, nothing is read, and every write is refused with the reason
// given. Touches no file.
class ClosedCalendarStore final : public CalendarStore
{
public:
    explicit ClosedCalendarStore(QString reason);

    AuthorizationStatus authorizationStatus(EntityType type) const override;
    AccessAnswer requestFullAccess(EntityType type) override;
    QList<Source> sources() const override;
    QList<Calendar> calendars(EntityType type) const override;
    std::optional<Calendar> calendar(const QString &identifier) const override;
    std::optional<Calendar> defaultCalendar(EntityType type) const override;
    Outcome<Calendar> createCalendar(EntityType type, const QString &title, const QString &sourceIdentifier) override;
    std::optional<Reminder> reminder(const QString &identifier) const override;
    QList<Reminder> reminders(const ReminderQuery &query) const override;
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIdentifiers) const override;
    Outcome<QString> addEvent(const NewEvent &event) override;
    Outcome<QString> addReminder(const NewReminder &reminder) override;
    std::optional<Error> updateReminder(const QString &identifier, const ReminderChange &change) override;
    void reset() override;

private:
    const QString m_reason;
};

} // namespace velmo
