/*
 * Tests the read side of EventKitService: event fetches, a single local day, open, recently
 * completed and recently created reminders, and merged calendar entries. Each test backs the
 * service either with ICS folders that IcsFixture writes under a fresh temporary directory, or
 * with an InMemoryCalendarStore or FixedAnswerStore handed in as a shared pointer.
 * Default-constructed services find the folders through VELMO_CALENDARS_DIR, which setUp points at
 * that directory. Every read is a coroutine that QCoro::waitFor drives to its end. Tests then
 * compare the returned list and the debug log, whose time stamps logMessages strips, and some
 * first set the base fixture's clock() time or zone.
 */
#include "mac/calendar/event_kit_service.h"

#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

#include "ics_fixture.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using test::IcsFixture;
using test::InMemoryCalendarStore;

using Store = CalendarStore;
using Entry = EventKitService::AppleCalendarEvent;

// Lets QTest data columns and QFETCH carry the store's authorization status in fetchEventsAccess.
Q_DECLARE_METATYPE(velmo::CalendarStore::AuthorizationStatus)

namespace {

// The log lines without their time stamps.
QStringList logMessages()
{
    // section with start 1 and no end keeps everything after the first "] ", so a later "] "
    // inside the message, such as the one closing the calendar list in the reads-query line, stays
    // in the text.
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// Keeps the service's order, so comparing these lists also checks the sort.
QStringList titles(const QList<Entry> &entries)
{
    QStringList result;
    for (const Entry &entry : entries)
        result.append(entry.title);
    return result;
}

// Reminder ids in the order returned, for order-sensitive comparisons.
QStringList ids(const QList<EventKitService::AppleReminder> &reminders)
{
    QStringList result;
    for (const auto &reminder : reminders)
        result.append(reminder.id);
    return result;
}

// Takes no uid or summary, so the event carries only a DTSTAMP and the given lines; it drives the
// "?" log title, the "Untitled" result title and the fresh-id-per-read case.
QByteArray untitledEvent(const QStringList &lines)
{
    return IcsFixture::calendar(IcsFixture::component("VEVENT", QStringList{QStringLiteral("DTSTAMP:20260101T000000Z")} + lines));
}

// Wraps one event in a calendar object, ready to write as a whole .ics file.
QByteArray eventFile(const QString &uid, const QString &summary, const QStringList &lines)
{
    return IcsFixture::calendar(IcsFixture::event(uid, summary, lines));
}

// Same as eventFile for a to-do, which reminder folders hold.
QByteArray todoFile(const QString &uid, const QString &summary, const QStringList &lines)
{
    return IcsFixture::calendar(IcsFixture::todo(uid, summary, lines));
}

// Every other calendar field keeps its default, so nothing beyond identifier, title and entity
// type reaches the service.
Store::Calendar calendarNamed(const QString &identifier, const QString &title, Store::EntityType type)
{
    Store::Calendar calendar;
    calendar.identifier = identifier;
    calendar.title = title;
    calendar.entityType = type;
    return calendar;
}

// The identifier stays default; tests that check ids or need distinct reminders set it themselves.
Store::Reminder reminderIn(const QString &list, const QString &title)
{
    Store::Reminder reminder;
    reminder.calendarIdentifier = list;
    reminder.title = title;
    return reminder;
}

// Answers every reminder read with the same reminders, whatever was asked;
// everything else is the in-memory store's.
class FixedAnswerStore final : public CalendarStore
{
public:
    // The answer is fixed at construction and never changes, whatever the service adds or updates
    // later.
    explicit FixedAnswerStore(QList<Reminder> answer)
        : m_answer(std::move(answer))
    {
    }
    // Public so tests can add calendars to it; every call except the reminder list and reset goes
    // straight to it.
    InMemoryCalendarStore inner;

    AuthorizationStatus authorizationStatus(EntityType type) const override { return inner.authorizationStatus(type); }
    AccessAnswer requestFullAccess(EntityType type) override { return inner.requestFullAccess(type); }
    QList<Source> sources() const override { return inner.sources(); }
    QList<Calendar> calendars(EntityType type) const override { return inner.calendars(type); }
    std::optional<Calendar> calendar(const QString &identifier) const override { return inner.calendar(identifier); }
    std::optional<Calendar> defaultCalendar(EntityType type) const override { return inner.defaultCalendar(type); }
    Outcome<Calendar> createCalendar(EntityType type, const QString &title, const QString &source) override
    {
        return inner.createCalendar(type, title, source);
    }
    std::optional<Reminder> reminder(const QString &identifier) const override { return inner.reminder(identifier); }
    // Ignores the query, so any completion, date or list filtering seen in a test is the service's
    // own rather than the store's.
    QList<Reminder> reminders(const ReminderQuery &) const override { return m_answer; }
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendars) const override
    {
        return inner.events(start, end, calendars);
    }
    Outcome<QString> addEvent(const NewEvent &event) override { return inner.addEvent(event); }
    Outcome<QString> addReminder(const NewReminder &reminder) override { return inner.addReminder(reminder); }
    std::optional<Error> updateReminder(const QString &identifier, const ReminderChange &change) override
    {
        return inner.updateReminder(identifier, change);
    }
    // Does nothing and is not passed on to the inner store, so its state and the fixed answer
    // survive a reset.
    void reset() override {}

private:
    // Copied out on every reminders call, so the service cannot change what later calls return.
    QList<Reminder> m_answer;
};

} // namespace

// Slots with a _data twin run once per data row; setUp and tearDown wrap each run.
class EventKitReadsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void fetchEventsTracesSortsAndDropsLookAlikes();
    void fetchEventsDropsLookAlikesAcrossCalendars();
    void fetchEventsTracesAtMost25();
    void fetchEventsAccess_data();
    void fetchEventsAccess();
    void fetchEventsWithoutAnyCalendar();
    void eventsForDayCoversTheWholeLocalDay_data();
    void eventsForDayCoversTheWholeLocalDay();
    void incompleteRemindersIncludeTheOwnList();
    void incompleteRemindersWithoutAnyList();
    void recentlyCompletedNewestFirst();
    void existingReminderTitlesByCreation();
    void calendarEntriesMergeAndDropDuplicates();
    void calendarEntriesSkipUndatedReminders();
    void calendarEntriesWithEmptySetsOrNoAccess();
    void calendarEntriesTraceEndsTheLog();

protected:
    void setUp() override
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes its files, so
        // no ICS folder or own list leaks between tests or data rows.
        m_dir = std::make_unique<QTemporaryDir>();
        // encodeName turns the path into the local 8-bit file-name form that environment variables
        // hold.
        qputenv("VELMO_CALENDARS_DIR", QFile::encodeName(root()));
    }
    // Clears the variable so a test that passes its own store is not affected by the last
    // directory.
    void tearDown() override { qunsetenv("VELMO_CALENDARS_DIR"); }

    // A subfolder of the temporary directory; IcsFixture writes its folders under it.
    QString root() const { return m_dir->path() + QStringLiteral("/calendars"); }

    // Held by pointer so setUp can swap in a fresh directory each run.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void EventKitReadsTest::fetchEventsTracesSortsAndDropsLookAlikes()
{
    // Three event folders read in name order: a-work, b-home, then velmo, which the log names as
    // the calendar writes go to.
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("a-work"), QStringLiteral("Work"), QStringLiteral("events"), QStringLiteral("#FF0000"));
    fixture.addFolder(QStringLiteral("b-home"), QStringLiteral("Home"), QStringLiteral("events"));
    fixture.addFolder(QStringLiteral("velmo"), QStringLiteral("Velmo"), QStringLiteral("events"));
    // Shorthands that write one file into the Work or Home folder.
    const auto work = [&](const char *file, const QByteArray &text) { fixture.writeFile(QStringLiteral("a-work"), QString::fromLatin1(file), text); };
    const auto home = [&](const char *file, const QByteArray &text) { fixture.writeFile(QStringLiteral("b-home"), QString::fromLatin1(file), text); };
    work("1.ics", eventFile("d1", "Dentist", {QStringLiteral("DTSTART:20260120T093000Z"), QStringLiteral("DTEND:20260120T100000Z")}));
    work("2.ics", eventFile("s1", "Standup", {QStringLiteral("DTSTART:20260120T080000Z")}));
    work("3.ics", untitledEvent({QStringLiteral("DTSTART:20260120T100000Z")}));
    work("4.ics", eventFile("h1", "Holiday", {QStringLiteral("DTSTART;VALUE=DATE:20260121")}));
    // Falls a week before the window, so raw counts nine of the ten files.
    work("5.ics", eventFile("x1", "Last week", {QStringLiteral("DTSTART:20260113T080000Z")}));
    // Same start as Work's Dentist and the same title apart from case: a look-alike that the
    // result drops.
    home("1.ics", eventFile("d2", "DENTIST", {QStringLiteral("DTSTART:20260120T093000Z")}));
    // One minute after Dentist, so it is kept as a separate event.
    home("2.ics", eventFile("d3", "Dentist", {QStringLiteral("DTSTART:20260120T093100Z")}));
    // A timed Holiday with floating times, kept beside the all-day one; h3 below repeats Work's
    // all-day Holiday and is dropped.
    home("3.ics", eventFile("h2", "Holiday", {QStringLiteral("DTSTART:20260121T150000"), QStringLiteral("DTEND:20260121T160000")}));
    home("4.ics", eventFile("h3", "holiday", {QStringLiteral("DTSTART;VALUE=DATE:20260121")}));
    home("5.ics", eventFile("g1", "Gym", {QStringLiteral("DTSTART:20260120T080000Z")}));

    const EventKitService service;
    const QDateTime start(QDate(2026, 1, 20), QTime(0, 0), QTimeZone::utc());
    // Passing true marks the log header "[reset]"; false marks it "[refresh]".
    const QList<Entry> events = QCoro::waitFor(service.fetchEvents(start, start.addDays(2), true));

    // The trace is a window header, the write target, the queried calendars with the raw count,
    // then one bullet per raw event in store order, before look-alikes are dropped and the list is
    // sorted.
    QCOMPARE(logMessages(),
             (QStringList{
                 QStringLiteral("EventKit fetch [reset]: window 2026-01-20 00:00–2026-01-22 00:00"),
                 QStringLiteral("  writes-go-to (Velmo): \"Velmo\" ⟨Local⟩ [velmo]"),
                 QStringLiteral("  reads-query 3 calendars: [Work⟨Local⟩, Home⟨Local⟩, Velmo⟨Local⟩] · raw=9"),
                 QStringLiteral("  • 2026-01-20 09:30  \"Dentist\"  [Work]"),
                 QStringLiteral("  • 2026-01-20 08:00  \"Standup\"  [Work]"),
                 QStringLiteral("  • 2026-01-20 10:00  \"?\"  [Work]"),
                 QStringLiteral("  • 2026-01-21 00:00  \"Holiday\"  [Work]"),
                 QStringLiteral("  • 2026-01-20 09:30  \"DENTIST\"  [Home]"),
                 QStringLiteral("  • 2026-01-20 09:31  \"Dentist\"  [Home]"),
                 QStringLiteral("  • 2026-01-21 15:00  \"Holiday\"  [Home]"),
                 QStringLiteral("  • 2026-01-21 00:00  \"holiday\"  [Home]"),
                 QStringLiteral("  • 2026-01-20 08:00  \"Gym\"  [Home]"),
             }));
    // Equal starts keep the store's order; the timed Holiday differs from the
    // all-day ones, the two all-day ones are one.
    QCOMPARE(titles(events), (QStringList{QStringLiteral("Standup"), QStringLiteral("Gym"), QStringLiteral("Dentist"),
                                          QStringLiteral("Dentist"), QStringLiteral("Untitled"), QStringLiteral("Holiday"),
                                          QStringLiteral("Holiday")}));
    // Of Dentist and DENTIST at the same start, the Work one read first stays.
    QCOMPARE(events.at(2).id, QStringLiteral("d1"));
    // The colour comes from the Work folder's colour argument.
    QCOMPARE(events.at(2).calendarColorHex, std::optional(QStringLiteral("#FF0000")));
    QCOMPARE(events.at(3).id, QStringLiteral("d3"));
    // The all-day Holiday from Work stays and keeps its all-day flag.
    QCOMPARE(events.at(5).id, QStringLiteral("h1"));
    QVERIFY(events.at(5).isAllDay);

    // An event without a UID gets a new id on every read.
    const QList<Entry> again = QCoro::waitFor(service.fetchEvents(start, start.addDays(2), false));
    // Index 4 is the untitled 10:00 event in both reads, since the fixture files did not change
    // between them.
    QVERIFY(!again.at(4).id.isEmpty());
    QVERIFY(again.at(4).id != events.at(4).id);
    // The first fetch wrote 12 lines, three of header and nine bullets, so index 12 is the second
    // fetch's header.
    QCOMPARE(logMessages().at(12), QStringLiteral("EventKit fetch [refresh]: window 2026-01-20 00:00–2026-01-22 00:00"));
}

void EventKitReadsTest::fetchEventsDropsLookAlikesAcrossCalendars()
{
    // The store is shared, so the test can fill it after handing nothing over and the service
    // reads the same object.
    auto store = std::make_shared<InMemoryCalendarStore>();
    const QString work = store->addCalendar(calendarNamed(QStringLiteral("work"), QStringLiteral("Work"), Store::EntityType::Event));
    const QString home = store->addCalendar(calendarNamed(QStringLiteral("home"), QStringLiteral("Home"), Store::EntityType::Event));
    // 300 ms into the second, so adding 500 ms below still lands in the same second.
    const QDateTime nine(QDate(2026, 1, 20), QTime(9, 0, 0, 300), QTimeZone::utc());
    // Added first, yet it starts a minute after the others, so it is kept and sorted last.
    store->addEvent({home, QStringLiteral(" dentist\n"), std::nullopt, nine.addSecs(60), nine.addSecs(3600)});
    store->addEvent({work, QStringLiteral("Dentist"), std::nullopt, nine, nine.addSecs(3600)});
    // Same second as Work's Dentist, differing only in case and surrounding spaces: it is dropped
    // because Work's starts earlier by 500 ms.
    store->addEvent({home, QStringLiteral(" dentist "), std::nullopt, nine.addMSecs(500), nine.addSecs(3600)});
    const QList<Entry> events =
        QCoro::waitFor(EventKitService(store).fetchEvents(nine.addDays(-1), nine.addDays(1), false));
    // Same title in the same second: the first by start stays; a minute later
    // is another event.
    QCOMPARE(titles(events), (QStringList{QStringLiteral("Dentist"), QStringLiteral(" dentist\n")}));
    // The kept event keeps its exact start, milliseconds included.
    QCOMPARE(events.first().start, nine);
}

void EventKitReadsTest::fetchEventsTracesAtMost25()
{
    IcsFixture fixture(root());
    // A single calendar to read, plus the velmo folder for the write target line.
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Work"), QStringLiteral("events"));
    fixture.addFolder(QStringLiteral("velmo"), QStringLiteral("Velmo"), QStringLiteral("events"));
    // Files in name order start later and later backwards: the store's order
    // is the reverse of the start order.
    for (int i = 0; i < 30; ++i)
        fixture.writeFile(QStringLiteral("cal"), QStringLiteral("e%1.ics").arg(i, 2, 10, QLatin1Char('0')),
                          eventFile(QStringLiteral("e%1").arg(i), QStringLiteral("Call %1").arg(i),
                                    {QStringLiteral("DTSTART:20260120T%1%2000Z").arg(20 - i / 2, 2, 10, QLatin1Char('0')).arg(i % 2 ? 0 : 3)}));

    const QDateTime start(QDate(2026, 1, 20), QTime(0, 0), QTimeZone::utc());
    const QList<Entry> events = QCoro::waitFor(EventKitService().fetchEvents(start, start.addDays(1), false));
    const QStringList lines = logMessages();
    // Three header lines plus bullets for only the first 25 raw events, although all 30 come back.
    QCOMPARE(lines.size(), 3 + 25);
    QVERIFY(lines.at(2).endsWith(QStringLiteral("· raw=30")));
    // Bullets follow store order, so the first is Call 0 at 20:30 and the 25th is Call 24 at
    // 08:30.
    QCOMPARE(lines.at(3), QStringLiteral("  • 2026-01-20 20:30  \"Call 0\"  [Work]"));
    QCOMPARE(lines.last(), QStringLiteral("  • 2026-01-20 08:30  \"Call 24\"  [Work]"));
    QCOMPARE(events.size(), 30);
    // The result is sorted by start, so Call 29 at 06:00 leads.
    QCOMPARE(events.first().title, QStringLiteral("Call 29"));
    QVERIFY(std::is_sorted(events.cbegin(), events.cend(), [](const Entry &a, const Entry &b) { return a.start < b.start; }));
}

void EventKitReadsTest::fetchEventsAccess_data()
{
    // grants is the store's answer to an access request, requests the expected number of requests,
    // reads whether the one event comes back.
    QTest::addColumn<Store::AuthorizationStatus>("status");
    QTest::addColumn<bool>("grants");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("reads");
    using S = Store::AuthorizationStatus;
    // A settled refusal or write-only access is never asked again, and nothing is read.
    QTest::newRow("denied") << S::Denied << true << 0 << false;
    QTest::newRow("restricted") << S::Restricted << true << 0 << false;
    QTest::newRow("write only") << S::WriteOnly << true << 0 << false;
    // Only an undecided status leads to exactly one request, and reading then follows the answer.
    QTest::newRow("not asked, granted") << S::NotDetermined << true << 1 << true;
    QTest::newRow("not asked, refused") << S::NotDetermined << false << 1 << false;
}

void EventKitReadsTest::fetchEventsAccess()
{
    QFETCH(Store::AuthorizationStatus, status);
    QFETCH(bool, grants);
    QFETCH(int, requests);
    QFETCH(bool, reads);
    auto store = std::make_shared<InMemoryCalendarStore>();
    const QString work = store->addCalendar(calendarNamed(QStringLiteral("work"), QStringLiteral("Work"), Store::EntityType::Event));
    // Starts at the clock's now, inside the ±1 day window below.
    store->addEvent({work, QStringLiteral("Lunch"), std::nullopt, clock().now(), clock().now().addSecs(3600)});
    store->setStatus(Store::EntityType::Event, status);
    store->setAccessAnswer(grants);

    const QList<Entry> events =
        QCoro::waitFor(EventKitService(store).fetchEvents(clock().now().addDays(-1), clock().now().addDays(1), false));
    QCOMPARE(store->accessRequests(), requests);
    QCOMPARE(events.size(), reads ? 1 : 0);
    // Nothing is logged unless the events were read.
    QCOMPARE(logMessages().isEmpty(), !reads);
}

void EventKitReadsTest::fetchEventsWithoutAnyCalendar()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // With no sources the service cannot find or make its own calendar and no calendars are
    // queried.
    store->setSources({}); // no own calendar can be made
    QVERIFY(QCoro::waitFor(EventKitService(store).fetchEvents(clock().now(), clock().now().addDays(1), false)).isEmpty());
    // The window runs from the clock's now to a day later, so the header follows the test clock's
    // start time; the write target prints placeholders.
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("EventKit fetch [refresh]: window 2026-01-15 12:00–2026-01-16 12:00"),
                                         QStringLiteral("  writes-go-to (Velmo): \"nil\" ⟨?⟩ [?]"),
                                         QStringLiteral("  reads-query 0 calendars: [] · raw=0")}));
}

void EventKitReadsTest::eventsForDayCoversTheWholeLocalDay_data()
{
    QTest::addColumn<QDate>("day");
    // A local day is 23 or 25 hours long on these New York dates, so a fixed 24-hour window would
    // miss or add an event.
    QTest::newRow("spring forward, 23 hours") << QDate(2026, 3, 8);
    QTest::newRow("fall back, 25 hours") << QDate(2026, 11, 1);
    QTest::newRow("ordinary") << QDate(2026, 6, 10);
}

void EventKitReadsTest::eventsForDayCoversTheWholeLocalDay()
{
    QFETCH(QDate, day);
    // Floating times below are read in this zone, the clock's.
    const QTimeZone zone("America/New_York");
    clock().setTimeZone(zone);
    // 15:00 on the day, mid-afternoon, so the service must move back to local midnight to find the
    // window start.
    clock().setNow(QDateTime(day, QTime(15, 0), zone));
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Home"), QStringLiteral("events"));
    // Builds a floating date-time with no zone suffix.
    const auto at = [](QDate date, const char *time) { return date.toString(u"yyyyMMdd") + QLatin1Char('T') + QLatin1String(time); };
    // Floating times are read in the user's zone.
    const QList<std::pair<QString, QString>> events{{QStringLiteral("Late before"), at(day.addDays(-1), "233000")},
                                                    {QStringLiteral("Early"), at(day, "003000")},
                                                    {QStringLiteral("Late"), at(day, "233000")},
                                                    {QStringLiteral("Early after"), at(day.addDays(1), "003000")}};
    for (const auto &[title, start] : events)
        fixture.writeFile(QStringLiteral("cal"), title + QStringLiteral(".ics"),
                          eventFile(title, title, {QStringLiteral("DTSTART:") + start}));
    // An all-day event on the day itself; it starts at midnight and sorts first.
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("all-day.ics"),
                      eventFile(QStringLiteral("a"), QStringLiteral("Parade"), {QStringLiteral("DTSTART;VALUE=DATE:") + day.toString(u"yyyyMMdd")}));

    const QList<Entry> found = QCoro::waitFor(EventKitService().eventsForDay(clock().now(), true));
    // Only events inside local midnight to local midnight are returned.
    QCOMPARE(titles(found), (QStringList{QStringLiteral("Parade"), QStringLiteral("Early"), QStringLiteral("Late")}));
    // The logged window starts and ends at 00:00 local time on consecutive dates.
    QVERIFY(logMessages().contains(QStringLiteral("EventKit fetch [reset]: window %1 00:00–%2 00:00")
                                       .arg(day.toString(u"yyyy-MM-dd"), day.addDays(1).toString(u"yyyy-MM-dd"))));
}

void EventKitReadsTest::incompleteRemindersIncludeTheOwnList()
{
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("reminders"), QStringLiteral("#00FF00"));
    fixture.writeFile(QStringLiteral("home"), QStringLiteral("1.ics"), todoFile(QStringLiteral("r1"), QStringLiteral("Water plants"), {}));
    fixture.writeFile(QStringLiteral("home"), QStringLiteral("2.ics"),
                      todoFile(QStringLiteral("r2"), QStringLiteral("Done"), {QStringLiteral("STATUS:COMPLETED")}));
    fixture.writeFile(QStringLiteral("home"), QStringLiteral("3.ics"),
                      todoFile(QStringLiteral("r3"), QStringLiteral("Pay rent"), {QStringLiteral("DUE;VALUE=DATE:20260201")}));

    const EventKitService service;
    // A default service reads the fixture's reminder folders.
    const QList<EventKitService::AppleReminder> open = QCoro::waitFor(service.allIncompleteReminders(true));
    QCOMPARE(ids(open), (QStringList{QStringLiteral("r1"), QStringLiteral("r3")}));
    QCOMPARE(open.at(0).listName, QStringLiteral("Home"));
    QCOMPARE(open.at(0).colorHex, std::optional(QStringLiteral("#00FF00")));
    // A to-do without DUE has no due date.
    QVERIFY(!open.at(0).due);
    // A date-only due becomes midnight of that date, in UTC here.
    QCOMPARE(open.at(1).due, std::optional(QDateTime(QDate(2026, 2, 1), QTime(0, 0), QTimeZone::utc())));

    // The read made the own list.
    const QString own = DefaultsStore::standard().value(QStringLiteral("eventkit.velmo.reminderlist.id")).toString();
    QVERIFY(!own.isEmpty());
    // raw=2 counts the two open reminders; the completed one is not read.
    QCOMPARE(logMessages().last(), QStringLiteral("EventKit reminders fetch [reset]: Velmo list [%1] · raw=2").arg(own));
    // The own list is a folder named by its identifier, so a file written there lands in it.
    fixture.writeFile(own, QStringLiteral("mine.ics"), todoFile(QStringLiteral("r4"), QStringLiteral("Mine"), {}));
    // The own list's folder is an upper-case UUID: it comes first.
    QCOMPARE(ids(QCoro::waitFor(service.allIncompleteReminders(false))),
             (QStringList{QStringLiteral("r4"), QStringLiteral("r1"), QStringLiteral("r3")}));
    QVERIFY(logMessages().last().startsWith(QStringLiteral("EventKit reminders fetch [refresh]: ")));
}

void EventKitReadsTest::incompleteRemindersWithoutAnyList()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // No sources, so no own list can be made; the log then prints nil.
    store->setSources({});
    // A reminder in no list is still returned.
    store->putReminder(reminderIn(QString(), QStringLiteral("Loose")));
    const EventKitService service(store);
    const QList<EventKitService::AppleReminder> open = QCoro::waitFor(service.allIncompleteReminders(false));
    QCOMPARE(open.size(), 1);
    // A reminder without a list falls back to the name Reminders.
    QCOMPARE(open.first().listName, QStringLiteral("Reminders"));
    QCOMPARE(logMessages(), QStringList{QStringLiteral("EventKit reminders fetch [refresh]: Velmo list [nil] · raw=1")});

    // Write-only access to reminders stops every reminder read below.
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::WriteOnly);
    QVERIFY(QCoro::waitFor(service.allIncompleteReminders(true)).isEmpty());
    QVERIFY(QCoro::waitFor(service.recentlyCompletedReminders(clock().now().addDays(-1))).isEmpty());
    QVERIFY(QCoro::waitFor(service.existingReminderTitles(std::nullopt)).isEmpty());
    // The three refused reads log nothing, even with reset passed as true.
    QCOMPARE(logMessages().size(), 1);
    // Write-only is not asked again, like Denied in fetchEventsAccess.
    QCOMPARE(store->accessRequests(), 0);
}

void EventKitReadsTest::recentlyCompletedNewestFirst()
{
    const QDateTime now = clock().now();
    // Builds a completed reminder whose id and title are both the given text.
    const auto completed = [&](const char *id, std::optional<QDateTime> at) {
        Store::Reminder reminder = reminderIn(QStringLiteral("list"), QString::fromLatin1(id));
        reminder.identifier = QString::fromLatin1(id);
        reminder.completed = true;
        reminder.completionDate = at;
        return reminder;
    };
    // The store's window: from since to the call's now.
    auto store = std::make_shared<InMemoryCalendarStore>();
    store->addCalendar(calendarNamed(QStringLiteral("list"), QStringLiteral("Home"), Store::EntityType::Reminder));
    // After now and before since fall outside the in-memory store's window, and the open one is
    // not completed.
    for (const Store::Reminder &reminder :
         {completed("older", now.addSecs(-3 * 3600)), completed("after now", now.addSecs(1)),
          completed("before since", now.addDays(-2)), completed("newest", now.addSecs(-60)), reminderIn(QStringLiteral("list"), QStringLiteral("open"))})
        store->putReminder(reminder);
    const QList<EventKitService::AppleReminder> recent =
        QCoro::waitFor(EventKitService(store).recentlyCompletedReminders(now.addDays(-1)));
    // Newest completion first: one minute ago, then three hours ago.
    QCOMPARE(ids(recent), (QStringList{QStringLiteral("newest"), QStringLiteral("older")}));
    QCOMPARE(recent.first().listName, QStringLiteral("Home"));

    // Ties keep the store's order; undated completions go last.
    auto answering = std::make_shared<FixedAnswerStore>(
        QList<Store::Reminder>{completed("undated", std::nullopt), completed("tie 1", now.addSecs(-10)),
                               completed("old", now.addSecs(-7200)), completed("tie 2", now.addSecs(-10))});
    // The two equal times keep their given order, 2 hours ago follows, and the undated one goes
    // last.
    QCOMPARE(ids(QCoro::waitFor(EventKitService(answering).recentlyCompletedReminders(now.addDays(-1)))),
             (QStringList{QStringLiteral("tie 1"), QStringLiteral("tie 2"), QStringLiteral("old"), QStringLiteral("undated")}));
    // None of these reads writes to the log.
    QVERIFY(logMessages().isEmpty());
}

void EventKitReadsTest::existingReminderTitlesByCreation()
{
    const QDateTime now = clock().now();
    auto store = std::make_shared<InMemoryCalendarStore>();
    // Each reminder goes into the store as soon as it is made, so the store's order is the call
    // order.
    const auto created = [&](const QString &title, std::optional<QDateTime> at) {
        Store::Reminder reminder = reminderIn(QStringLiteral("list"), title);
        reminder.creationDate = at;
        store->putReminder(reminder);
    };
    created(QStringLiteral("Old"), now.addDays(-15));
    // Exactly 14 days back: the limit includes it.
    created(QStringLiteral("Edge"), now.addSecs(-14 * 86400));
    created(QStringLiteral("Fresh"), now.addSecs(-3600));
    // No creation date: left out when a limit is given, kept without one.
    created(QStringLiteral("No CREATED"), std::nullopt);
    // Differs from Fresh only by a leading space and is still listed separately.
    created(QStringLiteral(" Fresh"), now);
    Store::Reminder untitled = reminderIn(QStringLiteral("list"), QString());
    // Without a title the reminder is never listed.
    untitled.title.reset();
    untitled.creationDate = now;
    store->putReminder(untitled);
    Store::Reminder done = reminderIn(QStringLiteral("list"), QStringLiteral("Done"));
    // Completed reminders are never listed.
    done.completed = true;
    done.creationDate = now;
    store->putReminder(done);

    const EventKitService service(store);
    // With a 14-day limit the titles run oldest to newest creation; Old at 15 days back is
    // outside.
    QCOMPARE(QCoro::waitFor(service.existingReminderTitles(14)),
             (QStringList{QStringLiteral("Edge"), QStringLiteral("Fresh"), QStringLiteral(" Fresh")}));
    // With no limit every open, titled reminder comes back in the order it was put in, the undated
    // one between Fresh and " Fresh".
    QCOMPARE(QCoro::waitFor(service.existingReminderTitles(std::nullopt)),
             (QStringList{QStringLiteral("Old"), QStringLiteral("Edge"), QStringLiteral("Fresh"), QStringLiteral("No CREATED"),
                          QStringLiteral(" Fresh")}));
    QVERIFY(logMessages().isEmpty());
}

void EventKitReadsTest::calendarEntriesMergeAndDropDuplicates()
{
    const QTimeZone berlin("Europe/Berlin");
    // Floating times in the fixture and the expected date-times below are all in Berlin time.
    clock().setTimeZone(berlin);
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("events"), QStringLiteral("#112233"));
    fixture.addFolder(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("reminders"), QStringLiteral("#445566"));
    // A calendar not named in the request below; its event is never read.
    fixture.addFolder(QStringLiteral("off"), QStringLiteral("Hidden"), QStringLiteral("events"));
    fixture.writeFile(QStringLiteral("work"), QStringLiteral("1.ics"),
                      eventFile(QStringLiteral("e1"), QStringLiteral("Dentist"), {QStringLiteral("DTSTART:20260120T093000"), QStringLiteral("DTEND:20260120T103000")}));
    fixture.writeFile(QStringLiteral("work"), QStringLiteral("2.ics"),
                      eventFile(QStringLiteral("e2"), QStringLiteral("Trip"), {QStringLiteral("DTSTART;VALUE=DATE:20260121")}));
    fixture.writeFile(QStringLiteral("off"), QStringLiteral("1.ics"),
                      eventFile(QStringLiteral("e3"), QStringLiteral("Not shown"), {QStringLiteral("DTSTART:20260120T120000")}));
    const auto todo = [&](const char *uid, const char *title, const QStringList &lines) {
        fixture.writeFile(QStringLiteral("home"), QString::fromLatin1(uid) + QStringLiteral(".ics"),
                          todoFile(QString::fromLatin1(uid), QString::fromLatin1(title), lines));
    };
    // Same time as the Dentist event and the same title apart from case: dropped from the merge.
    todo("r1", "DENTIST", {QStringLiteral("DUE:20260120T093000")});
    // Same day as the all-day Trip, a look-alike dropped the same way.
    todo("r2", "trip", {QStringLiteral("DUE;VALUE=DATE:20260121")});
    todo("r3", "Pay rent", {QStringLiteral("DUE;VALUE=DATE:20260122")});
    todo("r4", "Call Bob", {QStringLiteral("DUE:20260120T101500")});
    // No due date, so it has no place among dated entries.
    todo("r5", "Someday", {});
    todo("r6", "Finished", {QStringLiteral("DUE:20260120T110000"), QStringLiteral("STATUS:COMPLETED")});
    // Due a month later, outside the seven-day window.
    todo("r7", "Next month", {QStringLiteral("DUE:20260220T110000")});

    const QDateTime from = QDate(2026, 1, 19).startOfDay(berlin);
    // "gone" names no calendar, so one of two event calendars is found; all calendar and list ids
    // are matched by identifier.
    const QList<Entry> entries = QCoro::waitFor(EventKitService().calendarEntries(
        from, from.addDays(7), {QStringLiteral("work"), QStringLiteral("gone")}, {QStringLiteral("home")}, true));

    const QDateTime dentist(QDate(2026, 1, 20), QTime(9, 30), berlin);
    const QDateTime bob(QDate(2026, 1, 20), QTime(10, 15), berlin);
    const QDateTime rent = QDate(2026, 1, 22).startOfDay(berlin);
    // The merged list is sorted by start; reminder entries start and end at their due time, and a
    // date-only due makes an all-day entry.
    const QList<Entry> expected{
        {QStringLiteral("e1"), QStringLiteral("Dentist"), dentist, dentist.addSecs(3600), false, QStringLiteral("#112233")},
        {QStringLiteral("r4"), QStringLiteral("Call Bob"), bob, bob, false, QStringLiteral("#445566")},
        {QStringLiteral("e2"), QStringLiteral("Trip"), QDate(2026, 1, 21).startOfDay(berlin), QDate(2026, 1, 22).startOfDay(berlin), true,
         QStringLiteral("#112233")},
        {QStringLiteral("r3"), QStringLiteral("Pay rent"), rent, rent, true, QStringLiteral("#445566")},
    };
    QCOMPARE(entries, expected);
    // Every due reminder in the window is traced in store order before look-alikes are dropped,
    // then one summary line; no event lines are written.
    QCOMPARE(logMessages(), (QStringList{
                                QStringLiteral("  ⏰ 2026-01-20 09:30  \"DENTIST\"  [list: Home]"),
                                QStringLiteral("  ⏰ 2026-01-21 00:00  \"trip\"  [list: Home]"),
                                QStringLiteral("  ⏰ 2026-01-22 00:00  \"Pay rent\"  [list: Home]"),
                                QStringLiteral("  ⏰ 2026-01-20 10:15  \"Call Bob\"  [list: Home]"),
                                QStringLiteral("EventKit entries [reset]: 1/2 event-cals + 1/1 reminder-lists (by identifier) → 4 entries"),
                            }));
}

void EventKitReadsTest::calendarEntriesSkipUndatedReminders()
{
    // A store may hand back reminders whose due date makes no date.
    Store::Reminder noDue = reminderIn(QStringLiteral("list"), QStringLiteral("No due"));
    Store::Reminder badDay = reminderIn(QStringLiteral("list"), QStringLiteral("Bad day"));
    // An invalid date cannot make a due date-time, so the reminder is skipped.
    badDay.due = Store::DueDate{QDate(), 9, 0, {}};
    Store::Reminder badHour = reminderIn(QStringLiteral("list"), QStringLiteral("Bad hour"));
    // Hour 25 is out of range, so this one is skipped too.
    badHour.due = Store::DueDate{QDate(2026, 1, 16), 25, 0, {}};
    // No title and a list that does not exist: kept, with fallback text.
    Store::Reminder untitled;
    untitled.identifier = QStringLiteral("u");
    untitled.calendarIdentifier = QStringLiteral("gone");
    untitled.due = Store::DueDate{QDate(2026, 1, 16), 8, 5, {}};
    auto store = std::make_shared<FixedAnswerStore>(QList<Store::Reminder>{noDue, badDay, badHour, untitled});
    store->inner.addCalendar(calendarNamed(QStringLiteral("list"), QStringLiteral("Home"), Store::EntityType::Reminder));

    // No event calendars are asked for, so only reminders from the fixed answer are merged.
    const QList<Entry> entries = QCoro::waitFor(
        EventKitService(store).calendarEntries(clock().now(), clock().now().addDays(2), {}, {QStringLiteral("list")}, false));
    const QDateTime due(QDate(2026, 1, 16), QTime(8, 5), QTimeZone::utc());
    // A missing title becomes Reminder and an unknown list gives no colour.
    QCOMPARE(entries, (QList<Entry>{{QStringLiteral("u"), QStringLiteral("Reminder"), due, due, false, std::nullopt}}));
    // In the trace the missing title and the unknown list both print as ?.
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("  ⏰ 2026-01-16 08:05  \"?\"  [list: ?]"),
                                         QStringLiteral("EventKit entries [refresh]: 0/0 event-cals + 1/1 reminder-lists (by identifier) → 1 entries")}));
}

void EventKitReadsTest::calendarEntriesWithEmptySetsOrNoAccess()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    const QString work = store->addCalendar(calendarNamed(QStringLiteral("work"), QStringLiteral("Work"), Store::EntityType::Event));
    const QString list = store->addCalendar(calendarNamed(QStringLiteral("list"), QStringLiteral("Home"), Store::EntityType::Reminder));
    store->addEvent({work, QStringLiteral("Lunch"), std::nullopt, clock().now(), clock().now().addSecs(3600)});
    Store::Reminder due = reminderIn(list, QStringLiteral("Call"));
    due.due = Store::DueDate{QDate(2026, 1, 15), 13, 0, {}};
    store->putReminder(due);
    const EventKitService service(store);
    const QDateTime from = clock().now().addDays(-1);
    const QDateTime to = clock().now().addDays(1);

    // Empty calendar and list sets yield no entries, but the summary line is still written.
    QVERIFY(QCoro::waitFor(service.calendarEntries(from, to, {}, {}, false)).isEmpty());
    QCOMPARE(logMessages(),
             QStringList{QStringLiteral("EventKit entries [refresh]: 0/0 event-cals + 0/0 reminder-lists (by identifier) → 0 entries")});

    // One kind without access: that half is left out, still counted.
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::Denied);
    // With reminders denied, only the events half is read.
    QCOMPARE(titles(QCoro::waitFor(service.calendarEntries(from, to, {work}, {list}, false))), QStringList{QStringLiteral("Lunch")});
    // The denied list is still counted as found, 1/1.
    QCOMPARE(logMessages().last(),
             QStringLiteral("EventKit entries [refresh]: 1/1 event-cals + 1/1 reminder-lists (by identifier) → 1 entries"));

    store->setStatus(Store::EntityType::Event, Store::AuthorizationStatus::NotDetermined);
    // Undecided event access with reminders still denied gives nothing, and unlike fetchEvents no
    // access is requested.
    QVERIFY(QCoro::waitFor(service.calendarEntries(from, to, {work}, {list}, true)).isEmpty());
    // The third call adds no summary line when neither kind can be read.
    QCOMPARE(logMessages().size(), 2);
    QCOMPARE(store->accessRequests(), 0);
}

void EventKitReadsTest::calendarEntriesTraceEndsTheLog()
{
    // More due reminders than the log holds: it ends with the newest of
    // their lines and the summary, as if every line had been written.
    QList<Store::Reminder> due;
    for (int i = 0; i < 450; ++i) {
        Store::Reminder reminder = reminderIn(QStringLiteral("list"), QStringLiteral("R%1").arg(i));
        reminder.identifier = QStringLiteral("r%1").arg(i);
        // Hour i % 24 and minute i % 60: R51 is due at 03:51, R449 at 17:29.
        reminder.due = Store::DueDate{QDate(2026, 1, 16), i % 24, i % 60, {}};
        due.append(reminder);
    }
    auto store = std::make_shared<FixedAnswerStore>(due);
    store->inner.addCalendar(calendarNamed(QStringLiteral("list"), QStringLiteral("Home"), Store::EntityType::Reminder));
    // One earlier line, pushed out along with the first 51 reminder lines.
    debugLog(QStringLiteral("before"));

    const QList<Entry> entries = QCoro::waitFor(
        EventKitService(store).calendarEntries(clock().now(), clock().now().addDays(2), {}, {QStringLiteral("list")}, false));
    // Titles all differ, so no entry is dropped.
    QCOMPARE(entries.size(), 450);
    const QStringList lines = logMessages();
    // 1 + 450 + 1 lines were written; R51 being first shows the oldest 52 were pushed out, so the
    // log holds 400.
    QCOMPARE(lines.size(), debugLogCapacity);
    QCOMPARE(lines.first(), QStringLiteral("  ⏰ 2026-01-16 03:51  \"R51\"  [list: Home]"));
    // The last reminder line sits just before the summary, as if no line had been dropped.
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("  ⏰ 2026-01-16 17:29  \"R449\"  [list: Home]"));
    QCOMPARE(lines.last(),
             QStringLiteral("EventKit entries [refresh]: 0/0 event-cals + 1/1 reminder-lists (by identifier) → 450 entries"));
}

VELMO_TEST_CLASS(EventKitReadsTest)
#include "event_kit_reads_test.moc"
