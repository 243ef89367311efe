#pragma once

#include "foundation/result.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <mutex>
#include <optional>

namespace velmo {

class CalendarStoreChanges;

// The instant a local day and time of day name in a zone, as a calendar sets
// a time on a day: a time skipped by a clock change gives the first instant
// after the gap, a time that occurs twice its first occurrence. None for an
// invalid day or time.
std::optional<QDateTime> wallClockInstant(QDate date, QTime time, const QTimeZone &zone);

// The user's calendars and reminder lists: what the program reads and writes
// of them, whatever keeps them on disk. Implementations are safe to call from
// any thread.
class CalendarStore
{
public:
    // A calendar holds either events or reminders; the numbers are the
    // platform's own.
    enum class EntityType { Event = 0, Reminder = 1 };

    // Values outside the named ones may come from a platform and are passed
    // through as they are.
    enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, FullAccess = 3, WriteOnly = 4 };

    enum class SourceType : int { Local = 0, Exchange = 1, CalDAV = 2, MobileMe = 3, Subscribed = 4, Birthdays = 5 };
    enum class CalendarType : int { Local = 0, CalDAV = 1, Exchange = 2, Subscription = 3, Birthday = 4 };

    struct Error
    {
        QString description;
        bool operator==(const Error &) const = default;
    };

    struct Source
    {
        QString identifier;
        QString title;
        SourceType type = SourceType::Local;
        bool operator==(const Source &) const = default;
    };

    // Colour components, each 0.0 to 1.0: red, green, blue and alpha for an
    // RGB colour; fewer for a grey one.
    struct Color
    {
        QList<double> components;
        bool operator==(const Color &) const = default;
    };

    struct Calendar
    {
        QString identifier;
        QString title;
        EntityType entityType = EntityType::Event;
        CalendarType type = CalendarType::Local;
        bool allowsContentModifications = true;
        std::optional<Color> color;
        QString sourceIdentifier;
        bool operator==(const Calendar &) const = default;
    };

    // The due date of a reminder as the user set it: a day, optionally with a
    // time of day. Without a zone it is read in the user's zone.
    struct DueDate
    {
        QDate date;
        std::optional<int> hour;
        std::optional<int> minute;
        QTimeZone timeZone; // invalid: floating
        bool operator==(const DueDate &) const = default;

        // The instant these make, floating ones in userZone; none for an
        // invalid day or time.
        std::optional<QDateTime> toDateTime(const QTimeZone &userZone) const;
    };

    // One event, or one occurrence of a repeating event.
    struct Event
    {
        QString identifier; // empty when the item carries none
        QString calendarIdentifier;
        std::optional<QString> title;
        std::optional<QString> notes;
        QDateTime start;
        QDateTime end;
        bool isAllDay = false;
        bool hasRecurrenceRules = false;
        bool operator==(const Event &) const = default;
    };

    struct Reminder
    {
        QString identifier; // empty when the item carries none
        QString calendarIdentifier;
        std::optional<QString> title;
        std::optional<QString> notes;
        std::optional<DueDate> due;
        bool completed = false;
        std::optional<QDateTime> completionDate;
        int priority = 0; // 0 none, 1 highest through 9 lowest
        bool hasRecurrenceRules = false;
        std::optional<QDateTime> creationDate;
        bool operator==(const Reminder &) const = default;
    };

    // Which reminders a read returns. Bounds left out are open; an empty
    // calendar list means every reminder list.
    struct ReminderQuery
    {
        enum class Kind { All, Incomplete, Completed };
        Kind kind = Kind::All;
        // Incomplete: due date in [start, end]; Completed: completion date.
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        QStringList calendarIdentifiers;

        bool matches(const Reminder &reminder, const QTimeZone &userZone) const;
    };

    struct NewEvent
    {
        QString calendarIdentifier;
        QString title;
        std::optional<QString> notes;
        QDateTime start;
        QDateTime end;
    };

    struct NewReminder
    {
        QString calendarIdentifier;
        QString title;
        std::optional<QString> notes;
        std::optional<DueDate> due;
    };

    // Only the fields set are changed; everything else of the item is kept.
    struct ReminderChange
    {
        std::optional<bool> completed;
        std::optional<DueDate> due;
        std::optional<int> priority;
    };

    struct AccessAnswer
    {
        bool granted = false;
        std::optional<Error> error;
    };

    // The value, or the store's error in its place.
    template<typename T>
    using Outcome = Result<T, Error>;

    CalendarStore() = default;
    CalendarStore(const CalendarStore &) = delete;
    CalendarStore &operator=(const CalendarStore &) = delete;
    virtual ~CalendarStore();

    virtual AuthorizationStatus authorizationStatus(EntityType type) const = 0;
    // Asks for full access; may change what authorizationStatus answers.
    virtual AccessAnswer requestFullAccess(EntityType type) = 0;

    virtual QList<Source> sources() const = 0;
    // Calendars of one kind in the store's order; empty without access.
    virtual QList<Calendar> calendars(EntityType type) const = 0;
    virtual std::optional<Calendar> calendar(const QString &identifier) const = 0;
    // The calendar with this identifier as one of this kind; none when it
    // holds no items of the kind. A store whose calendars may hold both kinds
    // answers for either.
    virtual std::optional<Calendar> calendarHolding(const QString &identifier, EntityType type) const;
    virtual std::optional<Calendar> defaultCalendar(EntityType type) const = 0;
    virtual Outcome<Calendar> createCalendar(EntityType type, const QString &title, const QString &sourceIdentifier) = 0;

    // The reminder with this identifier; none when there is none or the
    // identifier names an event.
    virtual std::optional<Reminder> reminder(const QString &identifier) const = 0;
    virtual QList<Reminder> reminders(const ReminderQuery &query) const = 0;
    // Events and occurrences overlapping [start, end); an empty list of
    // calendars means every event calendar.
    virtual QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIdentifiers) const = 0;

    // The new item's identifier (empty when the store gives none).
    virtual Outcome<QString> addEvent(const NewEvent &event) = 0;
    virtual Outcome<QString> addReminder(const NewReminder &reminder) = 0;
    virtual std::optional<Error> updateReminder(const QString &identifier, const ReminderChange &change) = 0;

    // Forgets whatever was read, so the next read sees the disk afresh.
    virtual void reset() = 0;

    // The store's change notice, made by the first call; from then on the
    // store watches for changes. Lives on the main thread.
    CalendarStoreChanges &changes() const;

protected:
    // Called once, on the main thread, when the notice is made: starts
    // watching for changes. What it makes should be owned by changes.
    virtual void watchChanges(CalendarStoreChanges &changes) const;
    // Raises the notice, from any thread; nothing while nobody asked for it.
    void announceChange() const;

private:
    mutable std::once_flag m_changesMade;
    mutable std::atomic<CalendarStoreChanges *> m_changes = nullptr;
};

} // namespace velmo
