#pragma once

#include "platform/calendar/calendar_store.h"

#include <QMutex>

#include <array>

namespace velmo::test {

// A calendar store in memory whose every answer a test can set: access,
// sources, calendars (read-only ones included), the default calendars, and
// failures of creation and saves. Reads ignore the access state, as a store
// with access would answer. Every change to calendars and items (setup ones
// included) raises the change notice at once, from the writing thread.
class InMemoryCalendarStore final : public CalendarStore
{
public:
    InMemoryCalendarStore();

    // Setup.
    void setStatus(EntityType type, AuthorizationStatus status);
    void setAccessAnswer(bool grants, std::optional<Error> error = std::nullopt);
    void setSources(const QList<Source> &sources);
    // Adds a calendar (a new identifier when it has none) and returns its id.
    QString addCalendar(Calendar calendar);
    void removeCalendar(const QString &identifier);
    void setDefaultCalendar(EntityType type, const QString &identifier);
    void setCreateError(std::optional<Error> error);
    void setSaveError(std::optional<Error> error);
    // New events come back without an identifier.
    void setEventsWithoutIdentifier(bool on);
    QString putReminder(Reminder reminder);

    // What the code under test did.
    int accessRequests() const;
    QList<Event> savedEvents() const;
    QList<Reminder> allReminders() const;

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
    void reset() override {}

private:
    mutable QMutex m_mutex;
    std::array<AuthorizationStatus, 2> m_status{AuthorizationStatus::FullAccess, AuthorizationStatus::FullAccess};
    bool m_grants = true;
    std::optional<Error> m_accessError;
    int m_accessRequests = 0;
    QList<Source> m_sources;
    QList<Calendar> m_calendars;
    std::array<QString, 2> m_defaults;
    std::optional<Error> m_createError;
    std::optional<Error> m_saveError;
    bool m_eventsWithoutIdentifier = false;
    QList<Event> m_events;
    QList<Reminder> m_reminders;
};

} // namespace velmo::test
