#pragma once

#include "platform/calendar/calendar_store.h"
#include "platform/calendar/calendar_store_changes.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace velmo {

// The program's one gateway to the user's calendars and reminders: plain
// records, the program's own "Velmo" calendar and list, the pickers'
// inventory, writes and reads. A value over one calendar store; copies share
// the store.
class EventKitService
{
public:
    using EntityType = CalendarStore::EntityType;
    using AuthorizationStatus = CalendarStore::AuthorizationStatus;

    // One calendar entry.
    struct AppleCalendarEvent
    {
        QString id;
        QString title;
        QDateTime start;
        QDateTime end;
        bool isAllDay = false;
        std::optional<QString> calendarColorHex;

        static AppleCalendarEvent from(const CalendarStore::Event &event,
                                       const std::optional<CalendarStore::Calendar> &calendar);
        bool operator==(const AppleCalendarEvent &) const = default;
    };

    struct AppleReminder
    {
        QString id;
        QString title;
        std::optional<QDateTime> due;
        bool completed = false;
        QString listName;
        std::optional<QString> colorHex;
        std::optional<QDateTime> completedAt;
        int ekPriority = 0;
        bool isRecurring = false;

        static AppleReminder from(const CalendarStore::Reminder &reminder,
                                  const std::optional<CalendarStore::Calendar> &list);
        bool operator==(const AppleReminder &) const = default;
    };

    // One calendar or reminder list as the pickers show it.
    struct CalInfo
    {
        QString id;
        QString title;
        std::optional<QString> colorHex;
        bool isReminders = false;
        bool isVelmo = false;
        bool isSubscribed = false;
        bool defaultOn = false;

        bool operator==(const CalInfo &) const = default;
    };

    class EventKitError
    {
    public:
        enum class Kind { accessDenied, noDefaultList, readOnly, notFound, recurring };

        static EventKitError accessDenied(const QString &kind) { return {Kind::accessDenied, kind}; }
        static EventKitError noDefaultList(const QString &kind) { return {Kind::noDefaultList, kind}; }
        static EventKitError readOnly(const QString &listName) { return {Kind::readOnly, listName}; }
        static EventKitError notFound() { return {Kind::notFound, {}}; }
        static EventKitError recurring() { return {Kind::recurring, {}}; }

        Kind kind() const { return m_kind; }
        QString payload() const { return m_payload; }
        // The text shown to the user.
        QString errorDescription() const;
        bool operator==(const EventKitError &) const = default;

    private:
        EventKitError(Kind kind, QString payload)
            : m_kind(kind)
            , m_payload(std::move(payload))
        {
        }
        Kind m_kind;
        QString m_payload;
    };

    // What a write hands back on failure: one of the service's own errors, or
    // the store's error passed on unchanged.
    using Failure = std::variant<EventKitError, CalendarStore::Error>;
    static QString describe(const Failure &failure);

    // The identifier of a new item, or why it was not made.
    using Created = Result<QString, Failure>;

    // A service over its own new store at the configured root.
    EventKitService();
    explicit EventKitService(std::shared_ptr<CalendarStore> store);

    // The process-wide service, made once on first use.
    static EventKitService &shared();

    // While a reason is set, the services made over the configured root
    // (shared() too, when first used meanwhile) reach no calendars: access
    // is denied, nothing is read and every write is refused. An empty
    // reason opens them again.
    static void closeCalendars(const QString &reason);

    CalendarStore &store() const { return *m_store; }

    // The store's change notice: its changed() signal comes on the main
    // thread after the calendars, events or reminders changed, by this
    // program or another. Call on the main
    // thread; copies of a service share it.
    CalendarStoreChanges *changes() const;

    // The own calendar (events) or list (reminders): the remembered one, an
    // adopted writable "Velmo" one, or a newly created one.
    std::optional<CalendarStore::Calendar> ownCalendar(EntityType type) const;
    std::optional<CalendarStore::Source> sourceForNewCalendar(EntityType type) const;
    // Synchronous; meant for the main thread. Writes the inventory log.
    QList<CalInfo> calendarInventory() const;
    void logInventory(const QList<CalInfo> &result, const QStringList &hidden) const;

    QCoro::Task<Created> addEvent(QString title, std::optional<QDateTime> start, std::optional<QString> notes) const;
    QCoro::Task<Created> addReminder(QString title, std::optional<QDateTime> due, std::optional<QString> notes,
                                     std::optional<QString> listIdentifier) const;
    QCoro::Task<bool> completeReminder(QString identifier) const;
    QCoro::Task<bool> uncompleteReminder(QString identifier) const;
    // None on success.
    QCoro::Task<std::optional<Failure>> rescheduleReminder(QString identifier, QDateTime day) const;
    QCoro::Task<std::optional<Failure>> setReminderPriority(QString identifier, int priority) const;

    // Never fails; an empty list when nothing matches or nothing can be read.
    QCoro::Task<QList<CalendarStore::Reminder>> fetchReminders(CalendarStore::ReminderQuery predicate) const;

    // The reads below never fail: without access, or when nothing matches,
    // the result is empty. Each runs off the calling thread.

    // The events of [start, end) in every event calendar and the own one, by
    // start, look-alike duplicates dropped; traces the read in the debug log.
    // Asks for access when it was never asked.
    QCoro::Task<QList<AppleCalendarEvent>> fetchEvents(QDateTime start, QDateTime end, bool forceReload) const;
    // The events of the whole local day around the instant.
    QCoro::Task<QList<AppleCalendarEvent>> eventsForDay(QDateTime day, bool forceReload) const;
    // Every open reminder of every list and the own one, in the store's order.
    QCoro::Task<QList<AppleReminder>> allIncompleteReminders(bool forceReload) const;
    // Reminders completed from since until now, newest first.
    QCoro::Task<QList<AppleReminder>> recentlyCompletedReminders(QDateTime since) const;
    // Titles of open reminders as stored, duplicates kept; with a number of
    // days, only those created that many days ago or later.
    QCoro::Task<QStringList> existingReminderTitles(std::optional<int> createdWithinDays) const;
    // What the calendar screen draws for [from, to]: the events of the given
    // calendars and the open reminders due in the given lists, by start,
    // duplicates dropped.
    QCoro::Task<QList<AppleCalendarEvent>> calendarEntries(QDateTime from, QDateTime to, QSet<QString> eventCalendarIds,
                                                           QSet<QString> reminderListIds, bool forceReload) const;
    // Titles of every reminder list in code-point order; empty without access.
    QStringList reminderListTitles() const;
    void logAuthorization() const;

    static QString authorizationName(AuthorizationStatus status);

private:
    bool hasAccess(EntityType type) const;
    std::optional<Failure> requestAccess(EntityType type, const QString &kind) const;
    std::optional<Failure> editableReminder(const QString &identifier, CalendarStore::Reminder *reminder) const;

    // The synchronous bodies of the writes, run off the calling thread.
    Created addEventNow(const QString &title, const std::optional<QDateTime> &start,
                        const std::optional<QString> &notes) const;
    Created addReminderNow(const QString &title, const std::optional<QDateTime> &due,
                           const std::optional<QString> &notes, const std::optional<QString> &listIdentifier) const;
    bool setCompletedNow(const QString &identifier, bool completed) const;
    std::optional<Failure> rescheduleReminderNow(const QString &identifier, const QDateTime &day) const;
    std::optional<Failure> setReminderPriorityNow(const QString &identifier, int priority) const;

    std::shared_ptr<CalendarStore> m_store;
};

// "#RRGGBB" of a colour's first three components; none without a colour or
// with fewer than three components.
std::optional<QString> hexColorText(const std::optional<CalendarStore::Color> &color);

// Hashes over every field, matching the records' equality.
size_t qHash(const EventKitService::AppleCalendarEvent &event, size_t seed = 0);
size_t qHash(const EventKitService::AppleReminder &reminder, size_t seed = 0);
size_t qHash(const EventKitService::CalInfo &info, size_t seed = 0);

// Two calendar entries with equal keys are the same entry.
QString entryDedupKey(const std::optional<QString> &title, const QDateTime &start, bool isAllDay);

} // namespace velmo
