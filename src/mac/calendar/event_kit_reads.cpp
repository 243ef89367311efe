// The reads of EventKitService: events of a window or a day, open and
// completed reminders, recent reminder titles and the calendar screen's
// merged entries.

#include "mac/calendar/event_kit_service.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace velmo {

namespace {

using Calendar = CalendarStore::Calendar;
using EntityType = CalendarStore::EntityType;
using ReminderQuery = CalendarStore::ReminderQuery;
using AppleCalendarEvent = EventKitService::AppleCalendarEvent;
using AppleReminder = EventKitService::AppleReminder;
using CalendarsById = QHash<QString, Calendar>;

// What a read found and the lines it traces. The lines are written on the
// caller's thread: from the pool, each would set off a sync of the defaults
// file on the idle main thread.
template<typename T>
struct Traced
{
    // What the read produced; the caller returns it after writing the trace.
    T value;
    // Filled inside the pool task; writeTrace emits it once the awaiting coroutine has resumed.
    QStringList trace;
};

void writeTrace(const QStringList &lines)
{
    for (const QString &line : lines)
        debugLog(line);
}

// Events traced per fetch; the rest are still read and returned.
constexpr int tracedEventLimit = 25;

// Only FullAccess counts; any other status reads as no access.
bool hasFullAccess(const CalendarStore &store, EntityType type)
{
    return store.authorizationStatus(type) == CalendarStore::AuthorizationStatus::FullAccess;
}

// The word that heads each trace line, telling a forced reload from an ordinary read.
QString refreshWord(bool forceReload)
{
    return forceReload ? QStringLiteral("reset") : QStringLiteral("refresh");
}

// A forced reload has the store drop its cached state; either way the store
// reads again whatever changed on disk.
void refresh(CalendarStore &store, bool forceReload)
{
    if (forceReload)
        store.reset();
}

// In the user's zone, asked for once per read: the system zone is slow to get.
QString traceTime(const QDateTime &moment, const QTimeZone &zone)
{
    // Uses the C locale, so the trace has the same digits and layout in every user language.
    return QLocale::c().toString(moment.toTimeZone(zone), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

CalendarsById byIdentifier(const QList<Calendar> &calendars)
{
    // A later calendar with the same identifier replaces an earlier one.
    CalendarsById result;
    result.reserve(calendars.size());
    for (const Calendar &calendar : calendars)
        result.insert(calendar.identifier, calendar);
    return result;
}

std::optional<Calendar> find(const CalendarsById &calendars, const QString &identifier)
{
    const auto found = calendars.constFind(identifier);
    // Returns a copy of the calendar, or nullopt when no calendar has that identifier.
    return found == calendars.constEnd() ? std::nullopt : std::optional(*found);
}

QStringList identifiers(const QList<Calendar> &calendars)
{
    QStringList result;
    result.reserve(calendars.size());
    for (const Calendar &calendar : calendars)
        result.append(calendar.identifier);
    return result;
}

// The store's calendars, and the own one last when the store does not list it.
QList<Calendar> withOwn(QList<Calendar> calendars, const std::optional<Calendar> &own)
{
    // Compared by identifier only; with no own calendar the list comes back as the store gave it.
    if (own && std::none_of(calendars.cbegin(), calendars.cend(),
                            [&](const Calendar &calendar) { return calendar.identifier == own->identifier; }))
        calendars.append(*own);
    return calendars;
}

// The calendars that the identifiers still name; the others are dropped.
QList<Calendar> resolve(const CalendarStore &store, const QSet<QString> &identifiers)
{
    QList<Calendar> result;
    // QSet iteration order is unspecified, so the result's order is too. Ids the store no longer
    // knows are skipped, which is why a found count can be below the asked count.
    for (const QString &identifier : identifiers) {
        if (std::optional<Calendar> calendar = store.calendar(identifier))
            result.append(*calendar);
    }
    return result;
}

// Stable: items that start together keep the store's order.
template<typename T, typename Start>
void sortByStart(QList<T> &items, Start start)
{
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return start(a) < start(b); });
}

QList<AppleReminder> toAppleReminders(const QList<CalendarStore::Reminder> &reminders, const CalendarsById &lists)
{
    QList<AppleReminder> result;
    result.reserve(reminders.size());
    // A reminder whose list is not among lists is still converted, with no calendar passed.
    for (const CalendarStore::Reminder &reminder : reminders)
        result.append(AppleReminder::from(reminder, find(lists, reminder.calendarIdentifier)));
    return result;
}

QString sourceTitle(const QHash<QString, QString> &sourceTitles, const QString &identifier)
{
    // "?" marks a source id that no source title was found for.
    return sourceTitles.value(identifier, QStringLiteral("?"));
}

QStringList traceEventFetch(const CalendarStore &store, const QDateTime &start, const QDateTime &end, bool forceReload,
                            const std::optional<Calendar> &own, const QList<Calendar> &calendars,
                            const QList<CalendarStore::Event> &events, const CalendarsById &calendarsById)
{
    QStringList trace;
    QHash<QString, QString> sourceTitles;
    // Source titles are gathered once per fetch to label each calendar and the own calendar with
    // its account.
    for (const CalendarStore::Source &source : store.sources())
        sourceTitles.insert(source.identifier, source.title);

    const QTimeZone zone = Clock::current().timeZone();
    trace.append(QStringLiteral("EventKit fetch [") + refreshWord(forceReload) + QStringLiteral("]: window ")
                 + traceTime(start, zone) + QStringLiteral("–") + traceTime(end, zone));
    // Names the service's own calendar with its source and identifier, or nil and ? when the
    // service has none.
    trace.append(QStringLiteral("  writes-go-to (Velmo): ") + quoted(own ? own->title : QStringLiteral("nil"))
                 + QStringLiteral(" ⟨") + (own ? sourceTitle(sourceTitles, own->sourceIdentifier) : QStringLiteral("?"))
                 + QStringLiteral("⟩ [") + (own ? own->identifier : QStringLiteral("?")) + QLatin1Char(']'));
    QStringList described;
    for (const Calendar &calendar : calendars)
        described.append(calendar.title + QStringLiteral("⟨") + sourceTitle(sourceTitles, calendar.sourceIdentifier)
                         + QStringLiteral("⟩"));
    // raw counts the events the store returned, before sorting and de-duplication, so it can
    // exceed the number handed back.
    trace.append(QStringLiteral("  reads-query %1 calendars: [").arg(calendars.size()) + described.join(QStringLiteral(", "))
                 + QStringLiteral("] · raw=%1").arg(events.size()));
    // At most tracedEventLimit event lines, taken from the front of the store's list.
    for (const CalendarStore::Event &event : events.first(std::min<qsizetype>(events.size(), tracedEventLimit))) {
        const std::optional<Calendar> calendar = find(calendarsById, event.calendarIdentifier);
        trace.append(QStringLiteral("  • ") + traceTime(event.start, zone) + QStringLiteral("  ")
                     + quoted(event.title.value_or(QStringLiteral("?"))) + QStringLiteral("  [")
                     + (calendar ? calendar->title : QStringLiteral("?")) + QLatin1Char(']'));
    }
    return trace;
}

Traced<QList<AppleCalendarEvent>> readEvents(const EventKitService &service, const QDateTime &start,
                                             const QDateTime &end, bool forceReload)
{
    CalendarStore &store = service.store();
    // With full access the read goes on. An undetermined status triggers one request and then
    // checks the status again. Any other status returns an empty result with no trace lines.
    switch (store.authorizationStatus(EntityType::Event)) {
    case CalendarStore::AuthorizationStatus::FullAccess:
        break;
    case CalendarStore::AuthorizationStatus::NotDetermined:
        // Only the status after asking counts, not the answer.
        store.requestFullAccess(EntityType::Event);
        if (!hasFullAccess(store, EntityType::Event))
            return {};
        break;
    default:
        return {};
    }
    // The reset, when asked for, comes before the own calendar and the calendar list are read, so
    // both come from fresh state.
    refresh(store, forceReload);
    const std::optional<Calendar> own = service.ownCalendar(EntityType::Event);
    const QList<Calendar> calendars = withOwn(store.calendars(EntityType::Event), own);
    const CalendarsById calendarsById = byIdentifier(calendars);
    // Every listed calendar, the own one included, is asked for in a single query.
    QList<CalendarStore::Event> events = store.events(start, end, identifiers(calendars));
    Traced<QList<AppleCalendarEvent>> result;
    // Built before the sort below, so the trace shows events in the store's order.
    result.trace = traceEventFetch(store, start, end, forceReload, own, calendars, events, calendarsById);

    // Events with equal keys also share a start, so after this stable sort the copy kept is the
    // first the store returned.
    sortByStart(events, [](const CalendarStore::Event &event) { return event.start; });
    result.value.reserve(events.size());
    QSet<QString> seen;
    seen.reserve(events.size());
    for (const CalendarStore::Event &event : std::as_const(events)) {
        // entryDedupKey gets only title, start and all-day flag, so events alike in these but in
        // different calendars collapse into one entry, from whichever calendar came first.
        const QString key = entryDedupKey(event.title, event.start, event.isAllDay);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.value.append(AppleCalendarEvent::from(event, find(calendarsById, event.calendarIdentifier)));
    }
    return result;
}

// What a reminder read asks the store for, and the lists its reminders are in.
struct ReminderPlan
{
    // Built on the pool thread; fetchReminders runs it after the coroutine resumes.
    ReminderQuery query;
    // The lists by identifier, used to attach each fetched reminder's list.
    CalendarsById lists;
    // Used only for the trace line in allIncompleteReminders.
    std::optional<Calendar> own;
};

std::optional<ReminderPlan> planIncomplete(const EventKitService &service, bool forceReload)
{
    CalendarStore &store = service.store();
    // Unlike readEvents, this asks for no access; without full access the read gives nothing.
    if (!hasFullAccess(store, EntityType::Reminder))
        return std::nullopt;
    refresh(store, forceReload);
    ReminderPlan plan;
    plan.own = service.ownCalendar(EntityType::Reminder);
    const QList<Calendar> lists = withOwn(store.calendars(EntityType::Reminder), plan.own);
    plan.query.kind = ReminderQuery::Kind::Incomplete;
    plan.query.calendarIdentifiers = identifiers(lists); // none: every list
    plan.lists = byIdentifier(lists);
    return plan;
}

std::optional<CalendarsById> readableLists(const CalendarStore &store)
{
    // Nullopt tells missing access apart from an empty set of lists.
    if (!hasFullAccess(store, EntityType::Reminder))
        return std::nullopt;
    return byIdentifier(store.calendars(EntityType::Reminder));
}

// The calendar screen's read before the reminders are fetched.
struct EntriesRead
{
    // False only when neither kind has full access; calendarEntries then returns an empty list
    // without fetching reminders.
    bool readable = false;
    QList<AppleCalendarEvent> events;
    // How many of the asked ids still named a calendar or list, for the summary line.
    qsizetype calendarsFound = 0;
    qsizetype listsFound = 0;
    // Set only when reminders are readable and at least one asked list resolved; the coroutine
    // runs the fetch.
    std::optional<ReminderQuery> dueReminders;
    CalendarsById lists;
};

EntriesRead readEntryEvents(CalendarStore &store, const QDateTime &from, const QDateTime &to,
                            const QSet<QString> &calendarIds, const QSet<QString> &listIds, bool forceReload)
{
    EntriesRead read;
    // Each kind is checked on its own, so access to one kind still reads that kind.
    const bool events = hasFullAccess(store, EntityType::Event);
    const bool reminders = hasFullAccess(store, EntityType::Reminder);
    if (!events && !reminders)
        return read;
    read.readable = true;
    refresh(store, forceReload);

    const QList<Calendar> calendars = resolve(store, calendarIds);
    read.calendarsFound = calendars.size();
    // These events are neither sorted nor de-duplicated here; mergeEntries does both once the
    // reminders have been added.
    if (events && !calendars.isEmpty()) {
        const CalendarsById byId = byIdentifier(calendars);
        const QList<CalendarStore::Event> found = store.events(from, to, identifiers(calendars));
        read.events.reserve(found.size());
        for (const CalendarStore::Event &event : found)
            read.events.append(AppleCalendarEvent::from(event, find(byId, event.calendarIdentifier)));
    }

    const QList<Calendar> lists = resolve(store, listIds);
    read.listsFound = lists.size();
    if (reminders && !lists.isEmpty()) {
        ReminderQuery query;
        query.kind = ReminderQuery::Kind::Incomplete;
        // The query carries the same window the events were read for.
        query.start = from;
        query.end = to;
        query.calendarIdentifiers = identifiers(lists);
        read.dueReminders = query;
        read.lists = byIdentifier(lists);
    }
    return read;
}

// A due reminder as a calendar entry: a point in time, all-day when it has
// no time of day. None when its due date makes no date.
std::optional<AppleCalendarEvent> reminderEntry(const CalendarStore::Reminder &reminder, const CalendarsById &lists,
                                                const QTimeZone &zone)
{
    if (!reminder.due)
        return std::nullopt;
    const std::optional<QDateTime> due = reminder.due->toDateTime(zone);
    if (!due)
        return std::nullopt;
    const std::optional<Calendar> list = find(lists, reminder.calendarIdentifier);
    AppleCalendarEvent entry;
    entry.id = reminder.identifier;
    // An untitled reminder shows as "Reminder".
    entry.title = reminder.title.value_or(QStringLiteral("Reminder"));
    entry.start = *due;
    entry.end = *due;
    // A due date without an hour becomes all-day. Start and end are the same moment, so the entry
    // has no length.
    entry.isAllDay = !reminder.due->hour;
    // The colour comes from the reminder's list; there is none when that list is not among lists.
    entry.calendarColorHex = list ? hexColorText(list->color) : std::nullopt;
    return entry;
}

QString reminderTraceLine(const CalendarStore::Reminder &reminder, const QDateTime &due, const CalendarsById &lists,
                          const QTimeZone &zone)
{
    const std::optional<Calendar> list = find(lists, reminder.calendarIdentifier);
    return QStringLiteral("  ⏰ ") + traceTime(due, zone) + QStringLiteral("  ")
        + quoted(reminder.title.value_or(QStringLiteral("?"))) + QStringLiteral("  [list: ")
        + (list ? list->title : QStringLiteral("?")) + QLatin1Char(']');
}

// Figures for the summary line: ids resolved against ids asked for each kind, and whether the
// store was reset.
struct EntryCounts
{
    qsizetype calendarsFound = 0;
    qsizetype calendarsAsked = 0;
    qsizetype listsFound = 0;
    qsizetype listsAsked = 0;
    bool forceReload = false;
};

Traced<QList<AppleCalendarEvent>> mergeEntries(QList<AppleCalendarEvent> entries,
                                               const QList<CalendarStore::Reminder> &due, const CalendarsById &lists,
                                               const EntryCounts &counts)
{
    const QTimeZone zone = Clock::current().timeZone();
    // Reminder entries are appended after this index, so entries.at(firstReminder + i) is the one
    // made from shown.at(i). This holds only until the sort below.
    const qsizetype firstReminder = entries.size();
    // Points into due, which outlives this function's use of it.
    QList<const CalendarStore::Reminder *> shown;
    for (const CalendarStore::Reminder &reminder : due) {
        if (std::optional<AppleCalendarEvent> entry = reminderEntry(reminder, lists, zone)) {
            entries.append(std::move(*entry));
            shown.append(&reminder);
        }
    }
    // One line per shown reminder, but the log keeps only its newest lines
    // and the summary follows: lines that this read's own later lines would
    // push out are neither made nor written.
    Traced<QList<AppleCalendarEvent>> result;
    // Example: with a capacity of 100 and 250 shown reminders, i starts at 151. The last 99
    // reminders are traced, and the summary makes the hundredth line.
    for (qsizetype i = std::max<qsizetype>(0, shown.size() - (debugLogCapacity - 1)); i < shown.size(); ++i)
        result.trace.append(reminderTraceLine(*shown.at(i), entries.at(firstReminder + i).start, lists, zone));

    // Events and reminder entries sort together. Events were appended first, so at equal starts
    // they stay ahead and win the de-duplication below.
    sortByStart(entries, [](const AppleCalendarEvent &entry) { return entry.start; });
    QList<AppleCalendarEvent> &kept = result.value;
    kept.reserve(entries.size());
    QSet<QString> seen;
    seen.reserve(entries.size());
    // Entries are moved out, since entries is this function's own copy.
    for (AppleCalendarEvent &entry : entries) {
        const QString key = entryDedupKey(entry.title, entry.start, entry.isAllDay);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(std::move(entry));
    }
    // The summary line comes last, after the reminder lines.
    result.trace.append(QStringLiteral("EventKit entries [") + refreshWord(counts.forceReload) + QStringLiteral("]: ")
                        + QStringLiteral("%1/%2 event-cals + %3/%4 reminder-lists (by identifier) → %5 entries")
                              .arg(counts.calendarsFound)
                              .arg(counts.calendarsAsked)
                              .arg(counts.listsFound)
                              .arg(counts.listsAsked)
                              .arg(kept.size()));
    return result;
}

qint64 completionOrder(const AppleReminder &reminder)
{
    // The completion time in milliseconds since the epoch, the key of recentlyCompletedReminders'
    // newest-first sort.
    return reminder.completedAt ? reminder.completedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

// Every read copies the service into its work, so the store lives as long as
// the read. Futures and tasks are named before they are awaited: GCC 12
// destroys temporaries of a co_await expression twice.

QCoro::Task<QList<EventKitService::AppleCalendarEvent>> EventKitService::fetchEvents(QDateTime start, QDateTime end,
                                                                                    bool forceReload) const
{
    const EventKitService self = *this;
    // The whole read, access check and any access request included, runs on the global thread
    // pool; this coroutine only waits.
    auto reading = QtConcurrent::run([self, start, end, forceReload] { return readEvents(self, start, end, forceReload); });
    const Traced<QList<AppleCalendarEvent>> events = co_await reading;
    writeTrace(events.trace);
    co_return events.value;
}

QCoro::Task<QList<EventKitService::AppleCalendarEvent>> EventKitService::eventsForDay(QDateTime day,
                                                                                     bool forceReload) const
{
    // Midnight to midnight by the calendar, so a day of 23 or 25 hours is
    // read whole.
    const QTimeZone zone = Clock::current().timeZone();
    // day is first moved into the clock's zone, so a late moment in another zone can land on a
    // different local date.
    const QDate date = day.toTimeZone(zone).date();
    const QDateTime start = date.startOfDay(zone);
    QDateTime end = date.addDays(1).startOfDay(zone);
    // When the next midnight cannot be made, the window shrinks to zero length at start.
    if (!end.isValid())
        end = start;
    auto fetching = fetchEvents(start, end, forceReload);
    co_return co_await std::move(fetching);
}

QCoro::Task<QList<EventKitService::AppleReminder>> EventKitService::allIncompleteReminders(bool forceReload) const
{
    const EventKitService self = *this;
    auto planning = QtConcurrent::run([self, forceReload] { return planIncomplete(self, forceReload); });
    const std::optional<ReminderPlan> plan = co_await planning;
    // No reminder access gives an empty list and no log line.
    if (!plan)
        co_return {};
    // Unlike the plan, the reminder fetch is awaited here and not inside the pool task.
    auto fetching = fetchReminders(plan->query);
    const QList<CalendarStore::Reminder> fetched = co_await std::move(fetching);
    debugLog(QStringLiteral("EventKit reminders fetch [") + refreshWord(forceReload) + QStringLiteral("]: Velmo list [")
             + (plan->own ? plan->own->identifier : QStringLiteral("nil")) + QStringLiteral("] · raw=%1").arg(fetched.size()));
    co_return toAppleReminders(fetched, plan->lists);
}

QCoro::Task<QList<EventKitService::AppleReminder>> EventKitService::recentlyCompletedReminders(QDateTime since) const
{
    ReminderQuery query;
    query.kind = ReminderQuery::Kind::Completed;
    query.start = since;
    // Completed reminders from since up to the current clock time.
    query.end = Clock::current().now();
    // Only the store pointer is captured, which keeps the store alive for the task.
    const std::shared_ptr<CalendarStore> store = m_store;
    auto listing = QtConcurrent::run([store] { return readableLists(*store); });
    const std::optional<CalendarsById> lists = co_await listing;
    if (!lists)
        co_return {};
    auto fetching = fetchReminders(query);
    QList<AppleReminder> result = toAppleReminders(co_await std::move(fetching), *lists);
    // Undated completions count as the distant past: last.
    std::stable_sort(result.begin(), result.end(),
                     [](const AppleReminder &a, const AppleReminder &b) { return completionOrder(a) > completionOrder(b); });
    co_return result;
}

QCoro::Task<QStringList> EventKitService::existingReminderTitles(std::optional<int> createdWithinDays) const
{
    // Without reminder access the titles are empty and nothing is fetched.
    if (!hasAccess(EntityType::Reminder))
        co_return {};
    // Plain seconds, not calendar days.
    const std::optional<QDateTime> cutoff = createdWithinDays
        ? std::optional(Clock::current().now().addSecs(-qint64(*createdWithinDays) * 86400))
        : std::nullopt;
    // No calendar identifiers are set, so the query spans every list.
    ReminderQuery open;
    open.kind = ReminderQuery::Kind::Incomplete;
    auto fetching = fetchReminders(open);
    const QList<CalendarStore::Reminder> fetched = co_await std::move(fetching);
    QStringList titles;
    for (const CalendarStore::Reminder &reminder : fetched) {
        // Untitled reminders give no title.
        if (!reminder.title)
            continue;
        // With a cutoff, a reminder without a creation date is left out. For example,
        // createdWithinDays 7 keeps only reminders created in the last 604800 seconds.
        if (cutoff && (!reminder.creationDate || *reminder.creationDate < *cutoff))
            continue;
        titles.append(*reminder.title);
    }
    co_return titles;
}

QCoro::Task<QList<EventKitService::AppleCalendarEvent>>
EventKitService::calendarEntries(QDateTime from, QDateTime to, QSet<QString> eventCalendarIds,
                                 QSet<QString> reminderListIds, bool forceReload) const
{
    // The shared store pointer keeps the store alive while the pool task runs.
    const std::shared_ptr<CalendarStore> store = m_store;
    auto reading = QtConcurrent::run([store, from, to, eventCalendarIds, reminderListIds, forceReload] {
        return readEntryEvents(*store, from, to, eventCalendarIds, reminderListIds, forceReload);
    });
    EntriesRead read = co_await reading;
    if (!read.readable)
        co_return {};
    QList<CalendarStore::Reminder> due;
    // Reminders are fetched only when some asked list resolved with access granted; otherwise due
    // stays empty and only events are merged.
    if (read.dueReminders) {
        auto fetching = fetchReminders(*read.dueReminders);
        due = co_await std::move(fetching);
    }
    // The asked counts are the sizes of the id sets the caller passed in.
    const EntryCounts counts{read.calendarsFound, eventCalendarIds.size(), read.listsFound, reminderListIds.size(),
                             forceReload};
    // Merging, sorting and tracing also run on the pool. The events are moved in, while due and
    // the lists are copied into the task.
    auto merging = QtConcurrent::run([events = std::move(read.events), due, lists = read.lists, counts] {
        return mergeEntries(events, due, lists, counts);
    });
    const Traced<QList<AppleCalendarEvent>> entries = co_await merging;
    // The merged trace is written here, on the coroutine's side.
    writeTrace(entries.trace);
    co_return entries.value;
}

} // namespace velmo
