/*
 * Wraps a calendar store in a service that reads and writes events, reminders and reminder lists,
 * and turns store results and its own refusals into one Failure type with user-facing text. Each
 * instance holds one shared store, which is built at construction, so copies of the service share
 * it. The writes come in pairs: a synchronous "Now" method that asks for access, picks a calendar
 * and saves, and a coroutine twin that runs it on the thread pool through a copy of the service.
 * Own calendars are found or created under one process-wide lock and remembered in the defaults
 * store. The hash functions and entryDedupKey give stable keys for the value types passed to
 * callers.
 */
#include "mac/calendar/event_kit_service.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "mac/calendar/calendar_preferences.h"
#include "platform/calendar/closed_calendar_store.h"
#include "platform/calendar/ical_calendar_store.h"
#include "platform/defaults_store.h"

#include <QCollator>
#include <QCoro/QCoroFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Defaults-store keys that remember the identifiers of the own event calendar and the own reminder
// list, one per entity type.
constexpr auto ownCalendarKey = "eventkit.velmo.calendar.id";
constexpr auto ownReminderListKey = "eventkit.velmo.reminderlist.id";
constexpr auto ownTitle = "Velmo";

// Process-wide flag shared by makeStore and closeCalendars; an empty reason means calendars are
// open.
QMutex closedMutex;
QString closedReason; // guarded by closedMutex

// Builds the store for a new service: a closed store that reports the recorded reason if calendars
// were closed, otherwise a file-backed store at its default root whose clock, zone, logging and
// timers come from the current Clock.
std::shared_ptr<CalendarStore> makeStore()
{
    {
        const QMutexLocker locker(&closedMutex);
        if (!closedReason.isEmpty())
            return std::make_shared<ClosedCalendarStore>(closedReason);
    }
    IcalCalendarStore::Hooks hooks;
    hooks.now = [] { return Clock::current().now(); };
    hooks.timeZone = [] { return Clock::current().timeZone(); };
    hooks.log = [](const QString &message) { debugLog(message); };
    // Each folder watch gets one timer owned by its owner object, and the timer calls the settle
    // callback on timeout. The returned starter starts the timer only when it is idle, so calls
    // made while it runs do not push the countdown back.
    hooks.settleTimer = [](QObject *owner, std::function<void()> settled) -> IcalFolderWatch::SettleStarter {
        ClockTimer *timer = Clock::current().createTimer(owner);
        QObject::connect(timer, &ClockTimer::timeout, owner, std::move(settled));
        return [timer] {
            if (!timer->isActive())
                timer->start(IcalCalendarStore::settleInterval, false);
        };
    };
    return std::make_shared<IcalCalendarStore>(IcalCalendarStore::defaultRoot(), std::move(hooks));
}

// Compact label for the log, e.g. "Work", "ABCDEF1234", "event" gives "Work[ABCDEF12]⟨event⟩".
QString shortLabel(const QString &title, const QString &identifier, const QString &tag)
{
    return title + QLatin1Char('[') + identifier.left(8) + QStringLiteral("]⟨") + tag + QStringLiteral("⟩");
}

// Absent values hash alike, as they compare alike.
template<typename T>
size_t hashOptional(const std::optional<T> &value)
{
    return value ? qHash(*value) + 1 : 0;
}

bool isOwnTitle(const QString &title)
{
    return title == QLatin1String(ownTitle);
}

// A due moved to another day. A timed reminder keeps the time of day the user
// sees, in the user's zone; one written in a zone stays in that zone, with
// the wall clock there that makes the same instant, so every reader of the
// item gets it back. A date-only one stays date-only.
CalendarStore::DueDate movedDue(const std::optional<CalendarStore::DueDate> &present, QDate day, const QTimeZone &userZone)
{
    // A date-only start, overwritten below once the present due turns out to be timed.
    CalendarStore::DueDate due;
    due.date = day;
    if (!present || !present->hour)
        return due;
    due.hour = present->hour;
    due.minute = present->minute;
    // A zone-less due keeps its own hour and minute on the new day, with no conversion.
    if (!present->timeZone.isValid())
        return due;
    // If the instant or the new wall-clock moment cannot be formed, the zone-less result built so
    // far is returned.
    const std::optional<QDateTime> shown = present->toDateTime(userZone);
    if (!shown)
        return due;
    const QTime wallClock = shown->toTimeZone(userZone).time();
    const std::optional<QDateTime> moved = wallClockInstant(day, QTime(wallClock.hour(), wallClock.minute()), userZone);
    if (!moved)
        return due;
    const QDateTime there = moved->toTimeZone(present->timeZone);
    due.date = there.date();
    due.hour = there.time().hour();
    // A minute that was absent stays absent while it would be zero, so "9 o'clock" does not turn
    // into "9:00".
    if (present->minute || there.time().minute() != 0)
        due.minute = there.time().minute();
    due.timeZone = present->timeZone;
    return due;
}

} // namespace

// Builds the message from the kind and its payload; for accessDenied a payload of "Calendar" reads
// "Calendar access was not granted.".
QString EventKitService::EventKitError::errorDescription() const
{
    switch (m_kind) {
    case Kind::accessDenied:
        return m_payload + QStringLiteral(" access was not granted.");
    case Kind::noDefaultList:
        return QStringLiteral("No default ") + m_payload + QStringLiteral(" is set up on this device.");
    case Kind::readOnly:
        return QStringLiteral("“") + m_payload + QStringLiteral("” is read-only — can't change it here.");
    case Kind::notFound:
        return QStringLiteral("That item no longer exists.");
    case Kind::recurring:
        return QStringLiteral("Recurring reminder — edit it in Reminders.");
    }
    return {};
}

// Any failure that is not the service's own error kind is read as a store error and shows that
// error's description.
QString EventKitService::describe(const Failure &failure)
{
    if (const auto *own = std::get_if<EventKitError>(&failure))
        return own->errorDescription();
    return std::get<CalendarStore::Error>(failure).description;
}

// Converts a store event into the caller's value type. An empty identifier gets a fresh uppercase
// UUID, so two conversions of the same identifier-less event get different ids.
EventKitService::AppleCalendarEvent EventKitService::AppleCalendarEvent::from(
    const CalendarStore::Event &event, const std::optional<CalendarStore::Calendar> &calendar)
{
    AppleCalendarEvent entry;
    entry.id = event.identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                          : event.identifier;
    entry.title = event.title.value_or(QStringLiteral("Untitled"));
    entry.start = event.start;
    entry.end = event.end;
    entry.isAllDay = event.isAllDay;
    // The color is absent when the calendar is unknown or its color has fewer than three
    // components.
    entry.calendarColorHex = calendar ? hexColorText(calendar->color) : std::nullopt;
    return entry;
}

// A reminder's due is turned into an instant in the current clock zone; list name and color fall
// back to defaults when the list is unknown.
EventKitService::AppleReminder EventKitService::AppleReminder::from(const CalendarStore::Reminder &reminder,
                                                                    const std::optional<CalendarStore::Calendar> &list)
{
    AppleReminder entry;
    entry.id = reminder.identifier;
    entry.title = reminder.title.value_or(QStringLiteral("Untitled"));
    if (reminder.due)
        entry.due = reminder.due->toDateTime(Clock::current().timeZone());
    entry.completed = reminder.completed;
    entry.listName = list ? list->title : QStringLiteral("Reminders");
    entry.colorHex = list ? hexColorText(list->color) : std::nullopt;
    entry.completedAt = reminder.completionDate;
    entry.ekPriority = reminder.priority;
    entry.isRecurring = reminder.hasRecurrenceRules;
    return entry;
}

EventKitService::EventKitService()
    : m_store(makeStore())
{
}

// Takes an injected store; it must not be null.
EventKitService::EventKitService(std::shared_ptr<CalendarStore> store)
    : m_store(std::move(store))
{
    Q_ASSERT(m_store);
}

// Function-local static, built with makeStore on first use. A later closeCalendars does not
// replace the store it already holds.
EventKitService &EventKitService::shared()
{
    static EventKitService service;
    return service;
}

// Affects only stores built afterwards by makeStore; services that already exist keep their store.
void EventKitService::closeCalendars(const QString &reason)
{
    const QMutexLocker locker(&closedMutex);
    closedReason = reason;
}

// The pointer refers to an object owned by the store and stays usable only while the store lives.
CalendarStoreChanges *EventKitService::changes() const
{
    return &m_store->changes();
}

// Only full access counts; write-only or undetermined status reads as no access, and nothing is
// requested here.
bool EventKitService::hasAccess(EntityType type) const
{
    return m_store->authorizationStatus(type) == AuthorizationStatus::FullAccess;
}

// Asks the store for full access. A store error is returned first, a plain refusal becomes
// accessDenied with kind as its subject, and nullopt means access was granted.
std::optional<EventKitService::Failure> EventKitService::requestAccess(EntityType type, const QString &kind) const
{
    const CalendarStore::AccessAnswer answer = m_store->requestFullAccess(type);
    if (answer.error)
        return *answer.error;
    if (!answer.granted)
        return Failure(EventKitError::accessDenied(kind));
    return std::nullopt;
}

// Picks where a new calendar goes, in this order: the first local source, the source of the
// default calendar, the first source in store order that already holds a calendar of this type,
// any first source, or none.
std::optional<CalendarStore::Source> EventKitService::sourceForNewCalendar(EntityType type) const
{
    const QList<CalendarStore::Source> sources = m_store->sources();
    for (const CalendarStore::Source &source : sources) {
        if (source.type == CalendarStore::SourceType::Local)
            return source;
    }
    const auto withIdentifier = [&](const QString &identifier) -> std::optional<CalendarStore::Source> {
        for (const CalendarStore::Source &source : sources) {
            if (source.identifier == identifier)
                return source;
        }
        return std::nullopt;
    };
    if (const std::optional<CalendarStore::Calendar> fallback = m_store->defaultCalendar(type)) {
        if (std::optional<CalendarStore::Source> source = withIdentifier(fallback->sourceIdentifier))
            return source;
    }
    const QList<CalendarStore::Calendar> calendars = m_store->calendars(type);
    for (const CalendarStore::Source &source : sources) {
        if (std::any_of(calendars.cbegin(), calendars.cend(),
                        [&](const auto &calendar) { return calendar.sourceIdentifier == source.identifier; }))
            return source;
    }
    if (!sources.isEmpty())
        return sources.first();
    return std::nullopt;
}

// Returns the writable own calendar or list for type, creating one if needed. A remembered
// identifier wins only while it still resolves to a writable calendar. Otherwise the first
// writable calendar with the own title is adopted, and a new one is created last; the identifier
// is saved each time.
std::optional<CalendarStore::Calendar> EventKitService::ownCalendar(EntityType type) const
{
    // Two writes racing here would otherwise each create a "Velmo" calendar.
    static QMutex creating;
    QMutexLocker locker(&creating);

    const QString key = QLatin1String(type == EntityType::Reminder ? ownReminderListKey : ownCalendarKey);
    DefaultsStore &defaults = DefaultsStore::standard();
    const QVariant stored = defaults.value(key);
    // Anything stored under the key that is not a string is ignored, as if nothing were stored.
    if (stored.typeId() == QMetaType::QString) {
        const std::optional<CalendarStore::Calendar> remembered = m_store->calendarHolding(stored.toString(), type);
        if (remembered && remembered->allowsContentModifications)
            return remembered;
    }
    for (const CalendarStore::Calendar &calendar : m_store->calendars(type)) {
        if (isOwnTitle(calendar.title) && calendar.allowsContentModifications) {
            defaults.setValue(key, calendar.identifier);
            return calendar;
        }
    }
    const std::optional<CalendarStore::Source> source = sourceForNewCalendar(type);
    if (!source)
        return std::nullopt;
    const CalendarStore::Outcome<CalendarStore::Calendar> created =
        m_store->createCalendar(type, QLatin1String(ownTitle), source->identifier);
    // A failed creation is logged and reported as no calendar, so callers fall back to the store
    // default.
    if (!created) {
        debugLog(QStringLiteral("EventKit: could not create Velmo calendar — ") + created.error().description);
        return std::nullopt;
    }
    const CalendarStore::Calendar &calendar = created.value();
    defaults.setValue(key, calendar.identifier);
    debugLog(QStringLiteral("EventKit: created Velmo ")
             + (type == EntityType::Reminder ? QStringLiteral("reminders list") : QStringLiteral("calendar"))
             + QStringLiteral(" in source \"") + source->title + QStringLiteral("\" [") + calendar.identifier
             + QLatin1Char(']'));
    return calendar;
}

// Lists the calendars a user can toggle. It calls ownCalendar for both types first, so it can
// create the own calendar and list. Other event calendars with the own title are hidden as
// duplicates, and every reminder list with that title is hidden, the own one included.
QList<EventKitService::CalInfo> EventKitService::calendarInventory() const
{
    const std::optional<CalendarStore::Calendar> ownEvents = ownCalendar(EntityType::Event);
    const std::optional<CalendarStore::Calendar> ownList = ownCalendar(EntityType::Reminder);

    QList<CalInfo> result;
    QStringList hidden;
    if (hasAccess(EntityType::Event)) {
        for (const CalendarStore::Calendar &calendar : m_store->calendars(EntityType::Event)) {
            const bool isOwn = ownEvents && calendar.identifier == ownEvents->identifier;
            if (!isOwn && isOwnTitle(calendar.title)) {
                hidden.append(shortLabel(calendar.title, calendar.identifier, QStringLiteral("event")));
                continue;
            }
            // Subscription and birthday calendars are off by default; the own calendar is on even
            // if it were subscribed.
            const bool subscribed = calendar.type == CalendarStore::CalendarType::Subscription
                || calendar.type == CalendarStore::CalendarType::Birthday;
            result.append({calendar.identifier, calendar.title, hexColorText(calendar.color), false, isOwn, subscribed,
                           isOwn || !subscribed});
        }
    }
    if (hasAccess(EntityType::Reminder)) {
        for (const CalendarStore::Calendar &list : m_store->calendars(EntityType::Reminder)) {
            const bool isOwn = ownList && list.identifier == ownList->identifier;
            if (isOwn || isOwnTitle(list.title)) {
                hidden.append(shortLabel(list.title, list.identifier, QStringLiteral("reminders")));
                continue;
            }
            // Reminder lists are never the own entry, never subscribed and start switched off.
            result.append({list.identifier, list.title, hexColorText(list.color), true, false, false, false});
        }
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Own calendar first, then events before reminder lists, then titles compared
    // case-insensitively. The stable sort keeps store order for equal titles and gives
    // orderCalendars a settled input.
    std::stable_sort(result.begin(), result.end(), [&](const CalInfo &a, const CalInfo &b) {
        if (a.isVelmo != b.isVelmo)
            return a.isVelmo;
        if (a.isReminders != b.isReminders)
            return !a.isReminders;
        return collator.compare(a.title, b.title) < 0;
    });
    result = orderCalendars(result);
    logInventory(result, hidden);
    return result;
}

// Logs every calendar of each readable type with its source title, the hidden duplicates, and the
// titles that end up enabled. A saved selection overrides defaultOn per calendar id.
void EventKitService::logInventory(const QList<CalInfo> &result, const QStringList &hidden) const
{
    QHash<QString, QString> sourceTitles;
    for (const CalendarStore::Source &source : m_store->sources())
        sourceTitles.insert(source.identifier, source.title);
    const auto entries = [&](EntityType type) {
        QStringList texts;
        for (const CalendarStore::Calendar &calendar : m_store->calendars(type))
            texts.append(shortLabel(calendar.title, calendar.identifier, sourceTitles.value(calendar.sourceIdentifier)));
        return texts.join(QStringLiteral(", "));
    };
    if (hasAccess(EntityType::Event))
        debugLog(QStringLiteral("EventKit inventory — event calendars: [") + entries(EntityType::Event) + QLatin1Char(']'));
    if (hasAccess(EntityType::Reminder))
        debugLog(QStringLiteral("EventKit inventory — reminder lists: [") + entries(EntityType::Reminder) + QLatin1Char(']'));
    if (!hidden.isEmpty())
        debugLog(QStringLiteral("EventKit inventory — hidden Velmo dup/own: [") + hidden.join(QStringLiteral(", "))
                 + QLatin1Char(']'));

    const QHash<QString, bool> selection = loadCalendarSelection();
    QStringList events;
    QStringList reminders;
    for (const CalInfo &info : result) {
        if (selection.value(info.id, info.defaultOn))
            (info.isReminders ? reminders : events).append(info.title);
    }
    debugLog(QStringLiteral("EventKit inventory — enabled: events=[") + events.join(QStringLiteral(", "))
             + QStringLiteral("] reminders=[") + reminders.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

// Saves an event in the own calendar, or the store default if there is none. A missing start means
// an hour from now, and every event lasts one hour. An empty saved identifier becomes "event", so
// a success is never an empty string.
EventKitService::Created EventKitService::addEventNow(const QString &title, const std::optional<QDateTime> &start,
                                                      const std::optional<QString> &notes) const
{
    if (std::optional<Failure> refused = requestAccess(EntityType::Event, QStringLiteral("Calendar")))
        return *refused;
    std::optional<CalendarStore::Calendar> calendar = ownCalendar(EntityType::Event);
    if (!calendar)
        calendar = m_store->defaultCalendar(EntityType::Event);
    if (!calendar)
        return Failure(EventKitError::noDefaultList(QStringLiteral("calendar")));

    CalendarStore::NewEvent event;
    event.calendarIdentifier = calendar->identifier;
    event.title = title;
    event.notes = notes;
    event.start = start.value_or(Clock::current().now().addSecs(3600));
    event.end = event.start.addSecs(3600);
    const CalendarStore::Outcome<QString> saved = m_store->addEvent(event);
    if (!saved)
        return Failure(saved.error());
    const QString identifier = saved.value();
    return identifier.isEmpty() ? QStringLiteral("event") : identifier;
}

// The list is chosen in this order: the given identifier if it resolves, the own list, then the
// store default. The given list is not checked for writability here.
EventKitService::Created EventKitService::addReminderNow(const QString &title, const std::optional<QDateTime> &due,
                                                         const std::optional<QString> &notes,
                                                         const std::optional<QString> &listIdentifier) const
{
    if (std::optional<Failure> refused = requestAccess(EntityType::Reminder, QStringLiteral("Reminders")))
        return *refused;
    std::optional<CalendarStore::Calendar> list;
    if (listIdentifier)
        list = m_store->calendar(*listIdentifier);
    if (!list)
        list = ownCalendar(EntityType::Reminder);
    if (!list)
        list = m_store->defaultCalendar(EntityType::Reminder);
    if (!list)
        return Failure(EventKitError::noDefaultList(QStringLiteral("Reminders list")));

    CalendarStore::NewReminder reminder;
    reminder.calendarIdentifier = list->identifier;
    reminder.title = title;
    reminder.notes = notes;
    if (due) {
        // Year to minute in the user's zone; no seconds, no zone.
        const QDateTime local = due->toTimeZone(Clock::current().timeZone());
        reminder.due = CalendarStore::DueDate{local.date(), local.time().hour(), local.time().minute(), {}};
    }
    const CalendarStore::Outcome<QString> saved = m_store->addReminder(reminder);
    if (!saved)
        return Failure(saved.error());
    return saved.value();
}

// Returns true only when access is already held, the reminder exists and the update reports no
// error; it never asks for access.
bool EventKitService::setCompletedNow(const QString &identifier, bool completed) const
{
    if (!hasAccess(EntityType::Reminder) || !m_store->reminder(identifier))
        return false;
    CalendarStore::ReminderChange change;
    change.completed = completed;
    // updateReminder yields an error only on failure, so no error means success.
    return !m_store->updateReminder(identifier, change);
}

// Asks for access and copies the found reminder into *reminder. The output is written only when
// nullopt is returned.
std::optional<EventKitService::Failure> EventKitService::editableReminder(const QString &identifier,
                                                                          CalendarStore::Reminder *reminder) const
{
    if (std::optional<Failure> refused = requestAccess(EntityType::Reminder, QStringLiteral("Reminders")))
        return refused;
    const std::optional<CalendarStore::Reminder> found = m_store->reminder(identifier);
    if (!found)
        return Failure(EventKitError::notFound());
    *reminder = *found;
    return std::nullopt;
}

// Moves a reminder to the calendar day that day falls on in the user's zone, keeping its time as
// movedDue does. E.g. 23:30 UTC passed by a user at UTC+2 lands on the following date.
std::optional<EventKitService::Failure> EventKitService::rescheduleReminderNow(const QString &identifier,
                                                                               const QDateTime &day) const
{
    CalendarStore::Reminder reminder;
    if (std::optional<Failure> failure = editableReminder(identifier, &reminder))
        return failure;
    // Recurring reminders are refused before any change is made.
    if (reminder.hasRecurrenceRules)
        return Failure(EventKitError::recurring());
    const std::optional<CalendarStore::Calendar> list = m_store->calendar(reminder.calendarIdentifier);
    // A list that cannot be found does not block the change; only a known read-only list does.
    if (list && !list->allowsContentModifications)
        return Failure(EventKitError::readOnly(list->title.isEmpty() ? QStringLiteral("this list") : list->title));

    CalendarStore::ReminderChange change;
    change.due = movedDue(reminder.due, day.toTimeZone(Clock::current().timeZone()).date(), Clock::current().timeZone());
    if (std::optional<CalendarStore::Error> error = m_store->updateReminder(identifier, change))
        return *error;
    return std::nullopt;
}

// Unlike rescheduling, recurring reminders may have their priority changed. The value is passed to
// the store unchecked.
std::optional<EventKitService::Failure> EventKitService::setReminderPriorityNow(const QString &identifier,
                                                                                int priority) const
{
    CalendarStore::Reminder reminder;
    if (std::optional<Failure> failure = editableReminder(identifier, &reminder))
        return failure;
    const std::optional<CalendarStore::Calendar> list = m_store->calendar(reminder.calendarIdentifier);
    if (list && !list->allowsContentModifications)
        return Failure(EventKitError::readOnly(list->title.isEmpty() ? QStringLiteral("this list") : list->title));
    CalendarStore::ReminderChange change;
    change.priority = priority;
    if (std::optional<CalendarStore::Error> error = m_store->updateReminder(identifier, change))
        return *error;
    return std::nullopt;
}

// Each write runs on the thread pool; the copy of the service keeps the store
// alive however long the caller's value lives. The futures are named: GCC 12
// destroys temporaries of a co_await expression twice.
QCoro::Task<EventKitService::Created> EventKitService::addEvent(QString title, std::optional<QDateTime> start,
                                                                std::optional<QString> notes) const
{
    // The copy holds the same store pointer, so the work keeps running even if the caller's
    // service is gone.
    const EventKitService self = *this;
    auto future = QtConcurrent::run([self, title, start, notes] { return self.addEventNow(title, start, notes); });
    co_return co_await future;
}

QCoro::Task<EventKitService::Created> EventKitService::addReminder(QString title, std::optional<QDateTime> due,
                                                                   std::optional<QString> notes,
                                                                   std::optional<QString> listIdentifier) const
{
    const EventKitService self = *this;
    auto future = QtConcurrent::run(
        [self, title, due, notes, listIdentifier] { return self.addReminderNow(title, due, notes, listIdentifier); });
    co_return co_await future;
}

// Resolves to false when access is missing, the reminder is gone or the save fails.
QCoro::Task<bool> EventKitService::completeReminder(QString identifier) const
{
    const EventKitService self = *this;
    auto future = QtConcurrent::run([self, identifier] { return self.setCompletedNow(identifier, true); });
    co_return co_await future;
}

QCoro::Task<bool> EventKitService::uncompleteReminder(QString identifier) const
{
    const EventKitService self = *this;
    auto future = QtConcurrent::run([self, identifier] { return self.setCompletedNow(identifier, false); });
    co_return co_await future;
}

QCoro::Task<std::optional<EventKitService::Failure>> EventKitService::rescheduleReminder(QString identifier,
                                                                                         QDateTime day) const
{
    const EventKitService self = *this;
    auto future = QtConcurrent::run([self, identifier, day] { return self.rescheduleReminderNow(identifier, day); });
    co_return co_await future;
}

QCoro::Task<std::optional<EventKitService::Failure>> EventKitService::setReminderPriority(QString identifier,
                                                                                          int priority) const
{
    const EventKitService self = *this;
    auto future = QtConcurrent::run(
        [self, identifier, priority] { return self.setReminderPriorityNow(identifier, priority); });
    co_return co_await future;
}

// Copies only the store pointer; the query runs on the thread pool with no access check or
// request.
QCoro::Task<QList<CalendarStore::Reminder>> EventKitService::fetchReminders(CalendarStore::ReminderQuery predicate) const
{
    const std::shared_ptr<CalendarStore> store = m_store;
    auto future = QtConcurrent::run([store, predicate] { return store->reminders(predicate); });
    co_return co_await future;
}

// Titles of every reminder list, or an empty list without access. Hidden own-titled lists are
// included here.
QStringList EventKitService::reminderListTitles() const
{
    if (!hasAccess(EntityType::Reminder))
        return {};
    QList<std::pair<QByteArray, QString>> titles;
    for (const CalendarStore::Calendar &list : m_store->calendars(EntityType::Reminder))
        titles.append({list.title.toUtf8(), list.title});
    // UTF-8 bytes sort in code-point order.
    std::stable_sort(titles.begin(), titles.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList result;
    for (const auto &entry : std::as_const(titles))
        result.append(entry.second);
    return result;
}

// Restricted and denied are upper-cased to stand out in the log; a value outside the enum reads
// "unknown".
QString EventKitService::authorizationName(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    case AuthorizationStatus::Restricted:
        return QStringLiteral("RESTRICTED");
    case AuthorizationStatus::Denied:
        return QStringLiteral("DENIED");
    case AuthorizationStatus::FullAccess:
        return QStringLiteral("fullAccess");
    case AuthorizationStatus::WriteOnly:
        return QStringLiteral("writeOnly");
    }
    return QStringLiteral("unknown");
}

void EventKitService::logAuthorization() const
{
    const AuthorizationStatus events = m_store->authorizationStatus(EntityType::Event);
    const AuthorizationStatus reminders = m_store->authorizationStatus(EntityType::Reminder);
    QString line = QStringLiteral("EventKit authorization: calendar=") + authorizationName(events)
        + QStringLiteral(" reminders=") + authorizationName(reminders);
    // Without full access the store reads back empty, so the warning tells the log reader that
    // empty lists are not proof of no data.
    if (events != AuthorizationStatus::FullAccess || reminders != AuthorizationStatus::FullAccess)
        line += QStringLiteral("  ⚠️ not full — empty lists below are 'cannot read', not 'nothing there'");
    debugLog(line);
}

std::optional<QString> hexColorText(const std::optional<CalendarStore::Color> &color)
{
    if (!color || color->components.size() < 3)
        return std::nullopt;
    const auto channel = [&](int i) { return int(std::lround(color->components.at(i) * 255.0)); };
    return QString::asprintf("#%02X%02X%02X", channel(0), channel(1), channel(2));
}

size_t qHash(const EventKitService::AppleCalendarEvent &event, size_t seed)
{
    // Hashes every field that equality can see; optional fields go through hashOptional so absent
    // and present values differ.
    return qHashMulti(seed, event.id, event.title, event.start, event.end, event.isAllDay,
                      hashOptional(event.calendarColorHex));
}

size_t qHash(const EventKitService::AppleReminder &reminder, size_t seed)
{
    return qHashMulti(seed, reminder.id, reminder.title, hashOptional(reminder.due), reminder.completed, reminder.listName,
                      hashOptional(reminder.colorHex), hashOptional(reminder.completedAt), reminder.ekPriority,
                      reminder.isRecurring);
}

size_t qHash(const EventKitService::CalInfo &info, size_t seed)
{
    return qHashMulti(seed, info.id, info.title, hashOptional(info.colorHex), info.isReminders, info.isVelmo,
                      info.isSubscribed, info.defaultOn);
}

// Key used to match the same entry across sources: the title trimmed and lower-cased, the start in
// seconds, and the kind. An all-day start is moved to the start of its day in the current zone, so
// any time that day gives the same key. E.g. " Lunch " timed at 3600 seconds gives
// "lunch|3600|timed".
QString entryDedupKey(const std::optional<QString> &title, const QDateTime &start, bool isAllDay)
{
    QDateTime moment = start;
    if (isAllDay) {
        const QTimeZone zone = Clock::current().timeZone();
        moment = start.toTimeZone(zone).date().startOfDay(zone);
    }
    // The kind suffix keeps an all-day entry apart from a timed one that starts at the same
    // midnight. An absent title gives an empty text before the first bar.
    return title.value_or(QString()).trimmed().toLower() + QLatin1Char('|') + QString::number(moment.toSecsSinceEpoch())
        + (isAllDay ? QStringLiteral("|allday") : QStringLiteral("|timed"));
}

} // namespace velmo
