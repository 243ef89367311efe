/*
 * Keeps calendars, reminders and events in lists guarded by one mutex, so tests can fill and
 * inspect the store while the code under test queries and saves through it. Setters script the
 * authorization status, the access answer and failures for creating or saving. Adding or removing
 * a calendar, adding a reminder or event, and a successful reminder update each call
 * announceChange after the lock is released; the lambdas and inner blocks scope the locker for
 * that. Per-type state sits in two-entry arrays indexed by slot.
 */
#include "in_memory_calendar_store.h"

#include "foundation/time/clock.h"

#include <QMutexLocker>
#include <QUuid>

namespace velmo::test {

namespace {

QString newIdentifier()
{
    // Uppercase UUID text without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int slot(CalendarStore::EntityType type)
{
    // Reminders use slot 1; every other entity type shares slot 0.
    return type == CalendarStore::EntityType::Reminder ? 1 : 0;
}

} // namespace

InMemoryCalendarStore::InMemoryCalendarStore()
{
    // A new store starts with one local source, which addCalendar gives to calendars sent without
    // a source.
    m_sources.append({QStringLiteral("local"), QStringLiteral("Local"), SourceType::Local});
}

void InMemoryCalendarStore::setStatus(EntityType type, AuthorizationStatus status)
{
    QMutexLocker locker(&m_mutex);
    m_status[slot(type)] = status;
}

void InMemoryCalendarStore::setAccessAnswer(bool grants, std::optional<Error> error)
{
    QMutexLocker locker(&m_mutex);
    m_grants = grants;
    m_accessError = std::move(error);
}

void InMemoryCalendarStore::setSources(const QList<Source> &sources)
{
    QMutexLocker locker(&m_mutex);
    m_sources = sources;
}

QString InMemoryCalendarStore::addCalendar(Calendar calendar)
{
    const auto result = [&]() -> QString {
        QMutexLocker locker(&m_mutex);
        if (calendar.identifier.isEmpty())
            calendar.identifier = newIdentifier();
        // With no sources at all, the calendar keeps an empty source identifier.
        if (calendar.sourceIdentifier.isEmpty() && !m_sources.isEmpty())
            calendar.sourceIdentifier = m_sources.first().identifier;
        // Identifiers are not checked for duplicates; calendar() then returns the first match.
        m_calendars.append(calendar);
        return calendar.identifier;
    }();
    announceChange();
    return result;
}

void InMemoryCalendarStore::removeCalendar(const QString &identifier)
{
    {
        QMutexLocker locker(&m_mutex);
        m_calendars.removeIf([&](const Calendar &calendar) { return calendar.identifier == identifier; });
    }
    // An unknown identifier removes nothing, yet the change is still announced.
    announceChange();
}

void InMemoryCalendarStore::setDefaultCalendar(EntityType type, const QString &identifier)
{
    QMutexLocker locker(&m_mutex);
    // Only the identifier is kept; defaultCalendar resolves it at read time, so a removed calendar
    // yields no default.
    m_defaults[slot(type)] = identifier;
}

void InMemoryCalendarStore::setCreateError(std::optional<Error> error)
{
    QMutexLocker locker(&m_mutex);
    m_createError = std::move(error);
}

void InMemoryCalendarStore::setSaveError(std::optional<Error> error)
{
    QMutexLocker locker(&m_mutex);
    m_saveError = std::move(error);
}

void InMemoryCalendarStore::setEventsWithoutIdentifier(bool on)
{
    QMutexLocker locker(&m_mutex);
    m_eventsWithoutIdentifier = on;
}

QString InMemoryCalendarStore::putReminder(Reminder reminder)
{
    const auto result = [&]() -> QString {
        QMutexLocker locker(&m_mutex);
        if (reminder.identifier.isEmpty())
            reminder.identifier = newIdentifier();
        m_reminders.append(reminder);
        return reminder.identifier;
    }();
    announceChange();
    return result;
}

int InMemoryCalendarStore::accessRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_accessRequests;
}

QList<CalendarStore::Event> InMemoryCalendarStore::savedEvents() const
{
    QMutexLocker locker(&m_mutex);
    return m_events;
}

QList<CalendarStore::Reminder> InMemoryCalendarStore::allReminders() const
{
    QMutexLocker locker(&m_mutex);
    return m_reminders;
}

CalendarStore::AuthorizationStatus InMemoryCalendarStore::authorizationStatus(EntityType type) const
{
    QMutexLocker locker(&m_mutex);
    return m_status[slot(type)];
}

CalendarStore::AccessAnswer InMemoryCalendarStore::requestFullAccess(EntityType type)
{
    QMutexLocker locker(&m_mutex);
    ++m_accessRequests;
    // A scripted error denies access and leaves the status as it was, though the request is still
    // counted.
    if (m_accessError)
        return {false, m_accessError};
    // Only an undetermined status can be granted. With grants true, NotDetermined becomes
    // FullAccess and the answer is true; with grants false it stays NotDetermined and the answer
    // is false. Any other status is left as it is.
    if (m_status[slot(type)] == AuthorizationStatus::NotDetermined && m_grants)
        m_status[slot(type)] = AuthorizationStatus::FullAccess;
    return {m_status[slot(type)] == AuthorizationStatus::FullAccess, std::nullopt};
}

QList<CalendarStore::Source> InMemoryCalendarStore::sources() const
{
    QMutexLocker locker(&m_mutex);
    return m_sources;
}

QList<CalendarStore::Calendar> InMemoryCalendarStore::calendars(EntityType type) const
{
    QMutexLocker locker(&m_mutex);
    QList<Calendar> result;
    for (const Calendar &calendar : m_calendars) {
        if (calendar.entityType == type)
            result.append(calendar);
    }
    return result;
}

std::optional<CalendarStore::Calendar> InMemoryCalendarStore::calendar(const QString &identifier) const
{
    QMutexLocker locker(&m_mutex);
    for (const Calendar &calendar : m_calendars) {
        if (calendar.identifier == identifier)
            return calendar;
    }
    return std::nullopt;
}

std::optional<CalendarStore::Calendar> InMemoryCalendarStore::defaultCalendar(EntityType type) const
{
    QString identifier;
    {
        QMutexLocker locker(&m_mutex);
        identifier = m_defaults[slot(type)];
    }
    // The lock is dropped first because calendar() takes the same mutex itself; an empty
    // identifier means no default was set.
    return identifier.isEmpty() ? std::nullopt : calendar(identifier);
}

CalendarStore::Outcome<CalendarStore::Calendar>
InMemoryCalendarStore::createCalendar(EntityType type, const QString &title, const QString &sourceIdentifier)
{
    {
        QMutexLocker locker(&m_mutex);
        // A scripted create error returns before anything is stored, so no change is announced.
        if (m_createError)
            return *m_createError;
    }
    Calendar calendar;
    calendar.title = title;
    calendar.entityType = type;
    calendar.sourceIdentifier = sourceIdentifier;
    // addCalendar fills an empty source with the first source's identifier and returns the
    // generated identifier, which is copied into the returned calendar.
    calendar.identifier = addCalendar(calendar);
    return calendar;
}

std::optional<CalendarStore::Reminder> InMemoryCalendarStore::reminder(const QString &identifier) const
{
    QMutexLocker locker(&m_mutex);
    for (const Reminder &reminder : m_reminders) {
        if (reminder.identifier == identifier)
            return reminder;
    }
    return std::nullopt;
}

QList<CalendarStore::Reminder> InMemoryCalendarStore::reminders(const ReminderQuery &query) const
{
    // The zone is read before locking and handed to each matches call.
    const QTimeZone zone = Clock::current().timeZone();
    QMutexLocker locker(&m_mutex);
    QList<Reminder> result;
    for (const Reminder &reminder : m_reminders) {
        if (query.matches(reminder, zone))
            result.append(reminder);
    }
    return result;
}

QList<CalendarStore::Event> InMemoryCalendarStore::events(const QDateTime &start, const QDateTime &end,
                                                          const QStringList &calendarIdentifiers) const
{
    QMutexLocker locker(&m_mutex);
    QList<Event> result;
    for (const Event &event : m_events) {
        // The overlap test uses exclusive bounds: an event from 10:00 to 11:00 matches a 10:30 to
        // 12:00 window but not one starting at 11:00. An empty identifier list means all
        // calendars.
        if ((calendarIdentifiers.isEmpty() || calendarIdentifiers.contains(event.calendarIdentifier))
            && event.start < end && event.end > start)
            result.append(event);
    }
    return result;
}

CalendarStore::Outcome<QString> InMemoryCalendarStore::addEvent(const NewEvent &event)
{
    const auto result = [&]() -> Outcome<QString> {
        QMutexLocker locker(&m_mutex);
        // A save error stores nothing and skips the announcement below.
        if (m_saveError)
            return *m_saveError;
        Event saved;
        // With the switch on, saved events get an empty identifier, and that empty string is the
        // outcome's value.
        saved.identifier = m_eventsWithoutIdentifier ? QString() : newIdentifier();
        saved.calendarIdentifier = event.calendarIdentifier;
        saved.title = event.title;
        saved.notes = event.notes;
        saved.start = event.start;
        saved.end = event.end;
        m_events.append(saved);
        return saved.identifier;
    }();
    if (result.ok())
        announceChange();
    return result;
}

CalendarStore::Outcome<QString> InMemoryCalendarStore::addReminder(const NewReminder &reminder)
{
    const auto result = [&]() -> Outcome<QString> {
        QMutexLocker locker(&m_mutex);
        if (m_saveError)
            return *m_saveError;
        Reminder saved;
        saved.identifier = newIdentifier();
        saved.calendarIdentifier = reminder.calendarIdentifier;
        saved.title = reminder.title;
        saved.notes = reminder.notes;
        saved.due = reminder.due;
        // The creation date is Clock::current() at save time.
        saved.creationDate = Clock::current().now();
        m_reminders.append(saved);
        return saved.identifier;
    }();
    if (result.ok())
        announceChange();
    return result;
}

std::optional<CalendarStore::Error> InMemoryCalendarStore::updateReminder(const QString &identifier,
                                                                          const ReminderChange &change)
{
    const auto result = [&]() -> std::optional<Error> {
        QMutexLocker locker(&m_mutex);
        // A save error wins over the lookup, even for an unknown identifier.
        if (m_saveError)
            return m_saveError;
        for (Reminder &reminder : m_reminders) {
            if (reminder.identifier != identifier)
                continue;
            // A reminder whose calendar forbids content modifications cannot change; a calendar
            // that is not found imposes no such check.
            for (const Calendar &calendar : std::as_const(m_calendars)) {
                if (calendar.identifier == reminder.calendarIdentifier && !calendar.allowsContentModifications)
                    return Error{QStringLiteral("The list is read-only.")};
            }
            if (change.completed) {
                reminder.completed = *change.completed;
                // Completing stamps the current clock time, and uncompleting clears the completion
                // date.
                reminder.completionDate = reminder.completed ? std::optional(Clock::current().now()) : std::nullopt;
            }
            // Only fields the change carries are applied; the rest keep their values.
            if (change.due)
                reminder.due = change.due;
            if (change.priority)
                reminder.priority = *change.priority;
            return std::nullopt;
        }
        return Error{QStringLiteral("No such reminder.")};
    }();
    // An empty result means success, and only then is the change announced.
    if (!result)
        announceChange();
    return result;
}

} // namespace velmo::test
