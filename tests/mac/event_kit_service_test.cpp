/*
 * Tests EventKitService against two kinds of store: the real file-backed store rooted in a
 * per-test temporary "calendars" folder, and a shared InMemoryCalendarStore that each test sets up
 * with its own calendars, statuses and errors. Most tests build the store state first, then
 * construct the service, then drive one of its coroutines to completion with QCoro::waitFor. They
 * check the result or error text, the files written, the ids kept in DefaultsStore and the log
 * lines. The file-backed tests also check that the service adopts, creates or merges its own
 * "Velmo" list and calendar and remembers their ids, and that a later store sees that state.
 */
#include "mac/calendar/event_kit_service.h"

#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

#include "ics_fixture.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using test::IcsFixture;
using test::InMemoryCalendarStore;

using Store = CalendarStore;
using Failure = EventKitService::Failure;
using EventKitError = EventKitService::EventKitError;

// Registering these types lets QTest::addColumn and QFETCH carry them in the data-driven tests
// below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<velmo::CalendarStore::Color>)
Q_DECLARE_METATYPE(velmo::CalendarStore::AuthorizationStatus)

namespace {

// The log lines without their time stamps.
QStringList logMessages()
{
    // Each log line keeps only the text after its first "] ", so tests can compare messages
    // without the time stamp prefix.
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

QString errorText(const std::optional<Failure> &failure)
{
    // An absent failure maps to an empty string, so a data row with an empty expected error means
    // success.
    return failure ? EventKitService::describe(*failure) : QString();
}

// The name each folder of the root shows in programs that tell folders apart
// by display name: its "displayname", else the folder's own name.
QStringList displayNames(const QString &root)
{
    // Folders are listed sorted by name, so the result order is stable across runs and can be
    // compared with a fixed list.
    QStringList names;
    for (const QString &folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(root + QLatin1Char('/') + folder + QStringLiteral("/displayname"));
        // A missing or unreadable file, or one holding only whitespace, yields an empty name,
        // which falls back to the folder name below.
        const QString name = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        names.append(name.isEmpty() ? folder : name);
    }
    return names;
}

bool allDistinct(const QStringList &names)
{
    // Duplicates collapse in the set, so any repeated display name makes the set smaller than the
    // list.
    return QSet<QString>(names.cbegin(), names.cend()).size() == names.size();
}

// Builds a bare calendar of the given kind; it is writable unless the caller passes false, which
// is how the read-only cases are made.
Store::Calendar calendarNamed(const QString &title, Store::EntityType type, bool writable = true)
{
    Store::Calendar calendar;
    calendar.title = title;
    calendar.entityType = type;
    calendar.allowsContentModifications = writable;
    return calendar;
}

} // namespace

// Every test gets a fresh temporary root in setUp, and the real store finds that root through an
// environment variable, so tests that build a service without a store never share files.
class EventKitServiceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void firstWritesOnAnEmptyRootMakeTheOwnList();
    void rescheduleKeepsTheTimeOfDay_data();
    void rescheduleKeepsTheTimeOfDay();
    void rescheduleKeepsTheInstantForEveryReader_data();
    void rescheduleKeepsTheInstantForEveryReader();
    void splitOwnFoldersAreMerged();
    void completeAndReopenKeepTheRest();
    void completionFailuresGiveFalse();
    void priorityAndItsErrors();
    void addReminderPicksTheList();
    void addEventFallbacks();
    void accessRefusalsAndErrors();
    void ownCalendarPassesOverReadOnlyAndPrefersLocalSources();
    void inventoryOrdersHidesAndLogs();
    void inventoryWithoutAccess();
    void errorTexts_data();
    void errorTexts();
    void authorizationLine_data();
    void authorizationLine();
    void reminderListTitles();
    void hexColorText_data();
    void hexColorText();
    void entryDedupKeys();
    void recordsFromStoreItems();
    void fetchRemindersAwaitsTheStore();

protected:
    void setUp() override
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which by default removes its
        // folder; only the temp folder itself exists at this point, not the "calendars" subfolder.
        m_dir = std::make_unique<QTemporaryDir>();
        // The variable names a subfolder that is not created here, so tests can see whether the
        // real store creates the root (inventoryWithoutAccess relies on this).
        qputenv("VELMO_CALENDARS_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/calendars")));
    }
    // Clearing the variable keeps a later test, or a service built without a root, from reaching
    // this test's folder.
    void tearDown() override { qunsetenv("VELMO_CALENDARS_DIR"); }

    QString root() const { return m_dir->path() + QStringLiteral("/calendars"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void EventKitServiceTest::firstWritesOnAnEmptyRootMakeTheOwnList()
{
    // The root exists but is empty, so the first write has to create the own list rather than
    // adopt one.
    QDir().mkpath(root());
    const EventKitService service;
    const QDateTime due(QDate(2026, 1, 16), QTime(14, 37, 52), QTimeZone::utc());
    // No list is named here, so the service must pick its own list and create it on first use.
    const auto created = QCoro::waitFor(service.addReminder(QStringLiteral("Send the deck"), due, std::nullopt, std::nullopt));
    QVERIFY(created.ok());

    // The service remembers the list it created in DefaultsStore under this key; the same id names
    // the list's folder in the root.
    const QString listId = DefaultsStore::standard().value(QStringLiteral("eventkit.velmo.reminderlist.id")).toString();
    QVERIFY(!listId.isEmpty());
    IcsFixture fixture(root());
    QCOMPARE(fixture.readFile(listId, QStringLiteral("displayname")), QByteArray("Velmo\n"));
    // The creation is logged once, with the source the real store offers ("Local") and the new id.
    QCOMPARE(logMessages(), QStringList{QStringLiteral("EventKit: created Velmo reminders list in source \"Local\" [%1]").arg(listId)});
    const QByteArray text = fixture.readFile(listId, created.value() + QStringLiteral(".ics"));
    QVERIFY(text.contains("BEGIN:VTODO"));
    // The due 14:37:52 is written as a floating local time with the seconds cut to 14:37:00, not
    // as a UTC value ending in Z.
    QVERIFY(text.contains("DUE:20260116T143700\r\n"));

    // No start is given, so the service picks one; the event lasts one hour, as the DTSTART and
    // DTEND lines below show.
    const auto event = QCoro::waitFor(service.addEvent(QStringLiteral("Review"), std::nullopt, QStringLiteral("Room 4")));
    QVERIFY(event.ok());
    // The own calendar joins the own list's folder: one "Velmo" in the root.
    const QString calendarId = DefaultsStore::standard().value(QStringLiteral("eventkit.velmo.calendar.id")).toString();
    // The own calendar reuses the own list's id, so events and reminders live in one folder and a
    // display-name listing shows a single "Velmo".
    QCOMPARE(calendarId, listId);
    QCOMPARE(displayNames(root()), QStringList{QStringLiteral("Velmo")});
    QCOMPARE(service.store().calendars(Store::EntityType::Event).size(), 1);
    const QByteArray eventText = fixture.readFile(calendarId, event.value() + QStringLiteral(".ics"));
    QVERIFY(eventText.contains("DTSTART:20260115T130000Z"));
    QVERIFY(eventText.contains("DTEND:20260115T140000Z"));
    QVERIFY(eventText.contains("DESCRIPTION:Room 4"));

    // The second write finds the list it made.
    QCoro::waitFor(service.addReminder(QStringLiteral("Again"), std::nullopt, std::nullopt, std::nullopt));
    // The second reminder goes into the remembered list instead of a new one, so the store still
    // reports one reminder list.
    QCOMPARE(service.store().calendars(Store::EntityType::Reminder).size(), 1);
}

void EventKitServiceTest::rescheduleKeepsTheTimeOfDay_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("written");

    // A floating timed due keeps 09:30 and only its date moves from the 20th to the 23rd; the
    // 18:00 of the new day is ignored.
    QTest::newRow("timed") << QStringList{QStringLiteral("DUE:20260120T093000")} << QString()
                           << QByteArray("DUE:20260123T093000\r\n");
    // A due with a TZID keeps that zone parameter and its local 09:30.
    QTest::newRow("zoned") << QStringList{QStringLiteral("DUE;TZID=Europe/Berlin:20260120T093000")} << QString()
                           << QByteArray("DUE;TZID=Europe/Berlin:20260123T093000\r\n");
    QTest::newRow("date only") << QStringList{QStringLiteral("DUE;VALUE=DATE:20260120")} << QString()
                               << QByteArray("DUE;VALUE=DATE:20260123\r\n");
    QTest::newRow("no due") << QStringList{} << QString() << QByteArray("DUE;VALUE=DATE:20260123\r\n");
    QTest::newRow("recurring") << QStringList{QStringLiteral("RRULE:FREQ=WEEKLY")}
                               << QStringLiteral("Recurring reminder — edit it in Reminders.") << QByteArray();
}

void EventKitServiceTest::rescheduleKeepsTheTimeOfDay()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QFETCH(QByteArray, written);

    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("Home"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("r.ics"), IcsFixture::calendar(IcsFixture::todo("r", "Water plants", lines)));

    const EventKitService service;
    const QDateTime day(QDate(2026, 1, 23), QTime(18, 0), QTimeZone::utc());
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(QStringLiteral("r"), day))), error);
    const QByteArray text = fixture.readFile(QStringLiteral("list"), QStringLiteral("r.ics"));
    // Searching for the bare date covers every form a written due could take, so an unchanged file
    // is the only way this passes.
    if (written.isEmpty())
        QVERIFY(!text.contains("20260123"));
    else
        QVERIFY2(text.contains(written), text.constData());
}

// Rows pair a peer file from the fixture with a target day and the due line that must be written,
// checked in a New York clock zone.
void EventKitServiceTest::rescheduleKeepsTheInstantForEveryReader_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QByteArray>("written");

    // Each due shows 09:30 in New York; the move keeps 09:30 there, across
    // the change to summer time on 8 March too.
    const QDate tomorrow(2026, 1, 21);
    const QDate afterTheChange(2026, 3, 10);
    QTest::newRow("UTC, tomorrow") << "todoman-task.ics" << tomorrow << QByteArray("DUE:20260121T143000Z\r\n");
    QTest::newRow("UTC, summer time") << "todoman-task.ics" << afterTheChange << QByteArray("DUE:20260310T133000Z\r\n");
    // Berlin is UTC+1 in January, so 09:30 New York (14:30Z) is 15:30 Berlin.
    QTest::newRow("Berlin, tomorrow") << "thunderbird-task.ics" << tomorrow
                                      << QByteArray("DUE;TZID=Europe/Berlin:20260121T153000\r\n");
    // On 10 March Berlin is still UTC+1 while New York has moved to UTC-4, so 13:30Z is 14:30
    // Berlin, an hour earlier than in January.
    QTest::newRow("Berlin, summer time in New York only")
        << "thunderbird-task.ics" << afterTheChange << QByteArray("DUE;TZID=Europe/Berlin:20260310T143000\r\n");
}

void EventKitServiceTest::rescheduleKeepsTheInstantForEveryReader()
{
    QFETCH(QString, file);
    QFETCH(QDate, day);
    QFETCH(QByteArray, written);

    const QTimeZone newYork("America/New_York");
    // The test clock's zone is the zone the service treats as local when it keeps the time of day.
    clock().setTimeZone(newYork);
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("tasks"), QStringLiteral("Tasks"));
    fixture.writeFile(QStringLiteral("tasks"), QStringLiteral("task.ics"), IcsFixture::peerFile(file));
    const EventKitService service;
    // The reminder's id comes from the store's unfiltered listing, since the peer file chooses its
    // own UID.
    const QString id = service.store().reminders({}).first().identifier;
    // This precondition checks that every fixture file starts at 09:30 New York, so a passing move
    // shows the time was kept rather than set.
    QCOMPARE(service.store().reminder(id)->due->toDateTime(newYork)->toTimeZone(newYork).time(), QTime(9, 30));

    // The passed 23:00 must not leak into the result; only the day is taken from it.
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(id, QDateTime(day, QTime(23, 0), newYork)))), QString());
    const QByteArray text = fixture.readFile(QStringLiteral("tasks"), QStringLiteral("task.ics"));
    QVERIFY2(text.contains(written), text.constData());
    const QDateTime expected(day, QTime(9, 30), newYork);
    QCOMPARE(service.store().reminder(id)->due->toDateTime(newYork), std::optional(expected));
    // Another reader in another zone gets the same instant.
    QCOMPARE(service.store().reminder(id)->due->toDateTime(QTimeZone("Asia/Tokyo")), std::optional(expected));
}

void EventKitServiceTest::splitOwnFoldersAreMerged()
{
    // As older versions left them: the own calendar and list in two folders
    // with one title, beside a folder of the user's.
    IcsFixture fixture(root());
    // Both own folders carry the title "Velmo" and the remembered ids point at each one, which is
    // the state the merge has to resolve.
    fixture.addFolder(QStringLiteral("OLD-CAL"), QStringLiteral("Velmo"), QStringLiteral("events"));
    fixture.addFolder(QStringLiteral("OLD-LIST"), QStringLiteral("Velmo"), QStringLiteral("reminders"), QStringLiteral("#FF0000"));
    fixture.addFolder(QStringLiteral("work"), QStringLiteral("Work"));
    fixture.writeFile(QStringLiteral("OLD-CAL"), QStringLiteral("e.ics"),
                      IcsFixture::calendar(IcsFixture::event("e", "Review", {QStringLiteral("DTSTART:20260115T130000Z")})));
    fixture.writeFile(QStringLiteral("OLD-LIST"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "Send the deck")));
    fixture.writeFile(QStringLiteral("OLD-LIST"), QStringLiteral("b.ics"), IcsFixture::calendar(IcsFixture::todo("b", "Book the room")));
    DefaultsStore::standard().setValue(QStringLiteral("eventkit.velmo.calendar.id"), QStringLiteral("OLD-CAL"));
    DefaultsStore::standard().setValue(QStringLiteral("eventkit.velmo.reminderlist.id"), QStringLiteral("OLD-LIST"));
    // The precondition shows the root starts with two folders that look the same by display name.
    QVERIFY(!allDistinct(displayNames(root())));

    const EventKitService service;
    // Taking the inventory is enough to trigger the merge; the checks that follow are made on the
    // files afterwards.
    const QList<EventKitService::CalInfo> inventory = service.calendarInventory();
    QVERIFY(allDistinct(displayNames(root())));
    // The reminders folder is removed once its two items have moved into the calendar folder
    // beside the event.
    QVERIFY(!QFileInfo::exists(fixture.folderPath(QStringLiteral("OLD-LIST"))));
    QCOMPARE(fixture.itemFiles(QStringLiteral("OLD-CAL")), (QStringList{"a.ics", "b.ics", "e.ics"}));
    QCOMPARE(service.ownCalendar(Store::EntityType::Reminder)->identifier, QStringLiteral("OLD-CAL"));
    // The remembered list id is rewritten to the surviving folder, so both DefaultsStore keys now
    // name OLD-CAL.
    QCOMPARE(DefaultsStore::standard().value(QStringLiteral("eventkit.velmo.reminderlist.id")).toString(), QStringLiteral("OLD-CAL"));
    QCOMPARE(service.ownCalendar(Store::EntityType::Event)->identifier, QStringLiteral("OLD-CAL"));
    QCOMPARE(QCoro::waitFor(service.allIncompleteReminders(true)).size(), 2);
    // The moved reminders report the merged folder's title as their list name.
    QCOMPARE(QCoro::waitFor(service.allIncompleteReminders(true)).first().listName, QStringLiteral("Velmo"));
    QStringList titles;
    for (const EventKitService::CalInfo &info : inventory)
        titles.append(info.title + (info.isReminders ? QStringLiteral(" (list)") : QString()));
    // The merged "Velmo" appears once; "Work" has no type given to the fixture, and it appears
    // both as a calendar and as a reminder list.
    QCOMPARE(titles, (QStringList{QStringLiteral("Velmo"), QStringLiteral("Work"), QStringLiteral("Work (list)")}));
    QVERIFY(logMessages().contains(
        QStringLiteral("Calendars: moved 2 reminders of “Velmo” from OLD-LIST into OLD-CAL, which now holds both. If "
                       "this folder is synced with vdirsyncer, run `vdirsyncer discover` before the next sync.")));

    // Done once: a later store finds nothing left to merge.
    const EventKitService later;
    // Reading the reminder lists forces the second store to load, which is where a merge would
    // happen if one were still needed.
    later.store().calendars(Store::EntityType::Reminder);
    // Exactly one "moved" log line in total shows the merge left nothing behind for the later
    // service.
    QCOMPARE(logMessages().filter(QStringLiteral("Calendars: moved")).size(), 1);
}

void EventKitServiceTest::completeAndReopenKeepTheRest()
{
    IcsFixture fixture(root());
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("Home"), QStringLiteral("reminders"));
    // The custom X- property and the alarm inserted before END:VTODO are parts the service does
    // not model, so they test that rewriting the file keeps unknown content.
    QByteArray todo = IcsFixture::todo("r", "Renew passport", {QStringLiteral("X-VELMO-TEST:kept")});
    todo.insert(todo.lastIndexOf("END:VTODO"), "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n");
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("r.ics"), IcsFixture::calendar(todo));

    const EventKitService service;
    QVERIFY(QCoro::waitFor(service.completeReminder(QStringLiteral("r"))));
    QVERIFY(service.store().reminder(QStringLiteral("r"))->completed);
    QVERIFY(QCoro::waitFor(service.uncompleteReminder(QStringLiteral("r"))));
    const std::optional<Store::Reminder> reopened = service.store().reminder(QStringLiteral("r"));
    QVERIFY(!reopened->completed);
    const QByteArray text = fixture.readFile(QStringLiteral("list"), QStringLiteral("r.ics"));
    QVERIFY(text.contains("BEGIN:VALARM"));
    QVERIFY(text.contains("TRIGGER:-PT1H"));
    QVERIFY(text.contains("X-VELMO-TEST:kept"));
    // Reopening writes STATUS:NEEDS-ACTION back while the alarm and custom line survive both
    // rewrites.
    QVERIFY(text.contains("STATUS:NEEDS-ACTION"));
}

void EventKitServiceTest::completionFailuresGiveFalse()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // The list is read-only, so the in-memory store refuses any save to it.
    const QString list = store->addCalendar(calendarNamed(QStringLiteral("Locked"), Store::EntityType::Reminder, false));
    Store::Reminder reminder;
    reminder.calendarIdentifier = list;
    const QString id = store->putReminder(reminder);
    const EventKitService service(store);

    // An unknown id gives false rather than an error.
    QVERIFY(!QCoro::waitFor(service.completeReminder(QStringLiteral("nothing"))));
    QVERIFY(!QCoro::waitFor(service.completeReminder(id))); // the store refuses the read-only list
    // With write-only access the service refuses to reopen without asking the store for more
    // access, as the request count of zero confirms.
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::WriteOnly);
    QVERIFY(!QCoro::waitFor(service.uncompleteReminder(id)));
    QCOMPARE(store->accessRequests(), 0); // only the status is tested
}

void EventKitServiceTest::priorityAndItsErrors()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // Three lists cover the cases the error text depends on: writable, read-only with a title, and
    // read-only with an empty title.
    const QString open = store->addCalendar(calendarNamed(QStringLiteral("Open"), Store::EntityType::Reminder));
    const QString locked = store->addCalendar(calendarNamed(QStringLiteral("Shared"), Store::EntityType::Reminder, false));
    const QString untitled = store->addCalendar(calendarNamed(QString(), Store::EntityType::Reminder, false));
    Store::Reminder recurring;
    recurring.calendarIdentifier = open;
    recurring.hasRecurrenceRules = true;
    const QString recurringId = store->putReminder(recurring);
    Store::Reminder inLocked;
    inLocked.calendarIdentifier = locked;
    const QString lockedId = store->putReminder(inLocked);
    // The same value is reused with its list changed; each putReminder returns a new id, so these
    // are separate reminders.
    inLocked.calendarIdentifier = untitled;
    const QString untitledId = store->putReminder(inLocked);
    inLocked.calendarIdentifier = locked;
    inLocked.hasRecurrenceRules = true;
    const QString lockedRecurringId = store->putReminder(inLocked);
    const EventKitService service(store);

    // A recurring reminder may still have its priority changed; only rescheduling refuses it.
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(recurringId, 1))), QString());
    QCOMPARE(store->reminder(recurringId)->priority, 1);
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(lockedId, 9))),
             QStringLiteral("“Shared” is read-only — can't change it here."));
    // An empty list title is shown as “this list” in the read-only message.
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(untitledId, 9))),
             QStringLiteral("“this list” is read-only — can't change it here."));
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(lockedId, clock().now()))),
             QStringLiteral("“Shared” is read-only — can't change it here."));
    // A recurring reminder is refused as recurring even in a read-only list.
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(lockedRecurringId, clock().now()))),
             QStringLiteral("Recurring reminder — edit it in Reminders."));
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(QStringLiteral("gone"), 1))),
             QStringLiteral("That item no longer exists."));
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(QStringLiteral("gone"), clock().now()))),
             QStringLiteral("That item no longer exists."));
    // Once the store's save fails, its error text is passed through unchanged as the failure
    // description.
    store->setSaveError(Store::Error{QStringLiteral("Disk full.")});
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(recurringId, 5))), QStringLiteral("Disk full."));
}

void EventKitServiceTest::addReminderPicksTheList()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    const QString errands = store->addCalendar(calendarNamed(QStringLiteral("Errands"), Store::EntityType::Reminder));
    const EventKitService service(store);

    // A named list is used; a deleted one falls through to the own list.
    QCoro::waitFor(service.addReminder(QStringLiteral("Milk"), std::nullopt, std::nullopt, errands));
    // An id with no list behind it falls back to the own list, which the service creates in this
    // store.
    QCoro::waitFor(service.addReminder(QStringLiteral("Eggs"), std::nullopt, QStringLiteral("Free range"), QStringLiteral("deleted")));
    const std::optional<Store::Calendar> own = service.ownCalendar(Store::EntityType::Reminder);
    QVERIFY(own && own->identifier != errands);
    const QList<Store::Reminder> all = store->allReminders();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).calendarIdentifier, errands);
    // With no due given, the reminder is stored without one.
    QVERIFY(!all.at(0).due);
    QCOMPARE(all.at(1).calendarIdentifier, own->identifier);
    QCOMPARE(all.at(1).notes, std::optional<QString>(QStringLiteral("Free range")));

    // Neither own list nor default: no list at all.
    auto bare = std::make_shared<InMemoryCalendarStore>();
    // With the create call failing, the service can neither make its own list nor find a default
    // one.
    bare->setCreateError(Store::Error{QStringLiteral("No room.")});
    const auto failed = QCoro::waitFor(EventKitService(bare).addReminder(QStringLiteral("X"), std::nullopt, std::nullopt, std::nullopt));
    // A failed creation is reported as the missing default list, while the store's own error text
    // only reaches the log.
    QCOMPARE(EventKitService::describe(failed.error()), QStringLiteral("No default Reminders list is set up on this device."));
    QCOMPARE(logMessages().last(), QStringLiteral("EventKit: could not create Velmo calendar — No room."));
}

void EventKitServiceTest::addEventFallbacks()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // With no sources, the service cannot create its own calendar and there is no default to fall
    // back on.
    store->setSources({});
    const EventKitService service(store);
    const auto none = QCoro::waitFor(service.addEvent(QStringLiteral("Lunch"), std::nullopt, std::nullopt));
    QCOMPARE(EventKitService::describe(none.error()), QStringLiteral("No default calendar is set up on this device."));
    // No creation was tried, so not even a failure line is logged.
    QVERIFY(logMessages().isEmpty()); // no source: nothing to log

    const QString home = store->addCalendar(calendarNamed(QStringLiteral("Home"), Store::EntityType::Event));
    store->setDefaultCalendar(Store::EntityType::Event, home);
    // The store then saves events without giving them an id, and the service returns the fixed
    // text "event" in its place.
    store->setEventsWithoutIdentifier(true);
    const QDateTime start(QDate(2026, 1, 20), QTime(12, 0), QTimeZone::utc());
    const auto saved = QCoro::waitFor(service.addEvent(QStringLiteral("Lunch"), start, std::nullopt));
    QCOMPARE(saved.value(), QStringLiteral("event"));
    const Store::Event event = store->savedEvents().first();
    QCOMPARE(event.calendarIdentifier, home);
    QCOMPARE(event.start, start);
    // When only a start is given, the end is set one hour (3600 seconds) after it and the event is
    // not all-day.
    QCOMPARE(event.end, start.addSecs(3600));
    QVERIFY(!event.isAllDay);
}

void EventKitServiceTest::accessRefusalsAndErrors()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    store->setStatus(Store::EntityType::Event, Store::AuthorizationStatus::Denied);
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::Denied);
    const EventKitService service(store);
    const auto event = QCoro::waitFor(service.addEvent(QStringLiteral("A"), std::nullopt, std::nullopt));
    QCOMPARE(EventKitService::describe(event.error()), QStringLiteral("Calendar access was not granted."));
    const auto reminder = QCoro::waitFor(service.addReminder(QStringLiteral("A"), std::nullopt, std::nullopt, std::nullopt));
    QCOMPARE(EventKitService::describe(reminder.error()), QStringLiteral("Reminders access was not granted."));
    // Rescheduling a reminder checks reminder access before looking up the id, so the unknown id
    // "x" never yields a not-found error.
    QCOMPARE(errorText(QCoro::waitFor(service.rescheduleReminder(QStringLiteral("x"), clock().now()))),
             QStringLiteral("Reminders access was not granted."));

    // When the access answer carries its own error, that text is reported instead of the generic
    // refusal.
    store->setAccessAnswer(false, Store::Error{QStringLiteral("The request failed.")});
    QCOMPARE(errorText(QCoro::waitFor(service.setReminderPriority(QStringLiteral("x"), 1))), QStringLiteral("The request failed."));
    // None of the refused calls saved an event.
    QVERIFY(store->savedEvents().isEmpty());
}

void EventKitServiceTest::ownCalendarPassesOverReadOnlyAndPrefersLocalSources()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // The default calendar sits in a CalDAV source, yet the own calendar is created in the local
    // source.
    store->setSources({{QStringLiteral("cloud"), QStringLiteral("Cloud"), Store::SourceType::CalDAV},
                       {QStringLiteral("mac"), QStringLiteral("On this computer"), Store::SourceType::Local}});
    Store::Calendar cloudHome = calendarNamed(QStringLiteral("Home"), Store::EntityType::Event);
    cloudHome.sourceIdentifier = QStringLiteral("cloud");
    store->setDefaultCalendar(Store::EntityType::Event, store->addCalendar(cloudHome));
    const EventKitService service(store);

    const std::optional<Store::Calendar> created = service.ownCalendar(Store::EntityType::Event);
    QVERIFY(created);
    QCOMPARE(created->sourceIdentifier, QStringLiteral("mac"));
    QCOMPARE(logMessages().last(),
             QStringLiteral("EventKit: created Velmo calendar in source \"On this computer\" [%1]").arg(created->identifier));

    // The remembered calendar turned read-only: a writable "Velmo" is adopted.
    store->removeCalendar(created->identifier);
    Store::Calendar locked = *created;
    locked.allowsContentModifications = false;
    store->addCalendar(locked);
    // Only the exact title "Velmo" is adopted; the lower-case "velmo" is passed over.
    store->addCalendar(calendarNamed(QStringLiteral("velmo"), Store::EntityType::Event));
    const QString adopted = store->addCalendar(calendarNamed(QStringLiteral("Velmo"), Store::EntityType::Event));
    QCOMPARE(service.ownCalendar(Store::EntityType::Event)->identifier, adopted);
    // The adopted calendar's id replaces the remembered one in DefaultsStore.
    QCOMPARE(DefaultsStore::standard().value(QStringLiteral("eventkit.velmo.calendar.id")).toString(), adopted);
}

void EventKitServiceTest::inventoryOrdersHidesAndLogs()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // Two event calendars share the title "Velmo", so the first one becomes the own calendar and
    // the second is hidden as a duplicate.
    const QString first = store->addCalendar(calendarNamed(QStringLiteral("Velmo"), Store::EntityType::Event));
    const QString second = store->addCalendar(calendarNamed(QStringLiteral("Velmo"), Store::EntityType::Event));
    const QString lower = store->addCalendar(calendarNamed(QStringLiteral("velmo"), Store::EntityType::Event));
    Store::Calendar holidays = calendarNamed(QStringLiteral("Holidays"), Store::EntityType::Event);
    // A subscription with a red color; its color text is expected as "#FF0000" in the inventory.
    holidays.type = Store::CalendarType::Subscription;
    holidays.color = Store::Color{{1.0, 0.0, 0.0, 1.0}};
    const QString holidaysId = store->addCalendar(holidays);
    const QString work = store->addCalendar(calendarNamed(QStringLiteral("Work"), Store::EntityType::Event));
    const QString groceries = store->addCalendar(calendarNamed(QStringLiteral("groceries"), Store::EntityType::Reminder));
    const QString errands = store->addCalendar(calendarNamed(QStringLiteral("Errands"), Store::EntityType::Reminder));
    const QString listVelmo = store->addCalendar(calendarNamed(QStringLiteral("Velmo"), Store::EntityType::Reminder));
    DefaultsStore &defaults = DefaultsStore::standard();
    // The saved order puts Work and Errands first, ahead of every other entry, whatever their
    // kind.
    defaults.setValue(QStringLiteral("calendar.order.v1"), QStringList{work, errands});
    // The selection map turns Work off and Errands on; the lower-case calendar's value is a
    // string, not a boolean, yet it is listed as enabled below.
    defaults.setValue(QStringLiteral("calendar.selection.v1"),
                      QVariantMap{{errands, true}, {work, false}, {lower, QStringLiteral("yes")}});

    const EventKitService service(store);
    const QList<EventKitService::CalInfo> inventory = service.calendarInventory();

    // The adopted own list is the reminders "Velmo"; the own calendar the first "Velmo".
    QCOMPARE(defaults.value(QStringLiteral("eventkit.velmo.calendar.id")).toString(), first);
    QCOMPARE(defaults.value(QStringLiteral("eventkit.velmo.reminderlist.id")).toString(), listVelmo);
    // After the saved order come the own calendar, Holidays, the lower-case calendar and
    // groceries; the second "Velmo" and the reminders "Velmo" are left out.
    const QList<EventKitService::CalInfo> expected{
        {work, QStringLiteral("Work"), std::nullopt, false, false, false, true},
        {errands, QStringLiteral("Errands"), std::nullopt, true, false, false, false},
        {first, QStringLiteral("Velmo"), std::nullopt, false, true, false, true},
        {holidaysId, QStringLiteral("Holidays"), QStringLiteral("#FF0000"), false, false, true, false},
        {lower, QStringLiteral("velmo"), std::nullopt, false, false, false, true},
        {groceries, QStringLiteral("groceries"), std::nullopt, true, false, false, false},
    };
    QCOMPARE(inventory, expected);

    // Each log label is the title, the first eight characters of the id in brackets, then a tag,
    // which is the source name in the listings and the kind in the hidden line.
    const auto label = [](const QString &title, const QString &id, const char *tag) {
        return title + QLatin1Char('[') + id.left(8) + QStringLiteral("]⟨") + QString::fromUtf8(tag) + QStringLiteral("⟩");
    };
    // The log lists all event calendars, then all reminder lists, each in store order, then the
    // hidden entries, then the enabled titles per kind.
    QCOMPARE(logMessages(),
             (QStringList{
                 QStringLiteral("EventKit inventory — event calendars: [%1]")
                     .arg(QStringList{label(QStringLiteral("Velmo"), first, "Local"), label(QStringLiteral("Velmo"), second, "Local"),
                                      label(QStringLiteral("velmo"), lower, "Local"),
                                      label(QStringLiteral("Holidays"), holidaysId, "Local"), label(QStringLiteral("Work"), work, "Local")}
                              .join(QStringLiteral(", "))),
                 QStringLiteral("EventKit inventory — reminder lists: [%1]")
                     .arg(QStringList{label(QStringLiteral("groceries"), groceries, "Local"),
                                      label(QStringLiteral("Errands"), errands, "Local"), label(QStringLiteral("Velmo"), listVelmo, "Local")}
                              .join(QStringLiteral(", "))),
                 QStringLiteral("EventKit inventory — hidden Velmo dup/own: [%1, %2]")
                     .arg(label(QStringLiteral("Velmo"), second, "event"), label(QStringLiteral("Velmo"), listVelmo, "reminders")),
                 QStringLiteral("EventKit inventory — enabled: events=[Velmo, velmo] reminders=[Errands]"),
             }));
}

void EventKitServiceTest::inventoryWithoutAccess()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // No sources, so even if the service tried to create its own calendar it could not.
    store->setSources({});
    store->addCalendar(calendarNamed(QStringLiteral("Work"), Store::EntityType::Event));
    store->setStatus(Store::EntityType::Event, Store::AuthorizationStatus::NotDetermined);
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::Denied);
    // Neither not-determined nor denied access lets the inventory read anything, and neither
    // triggers an access request.
    QVERIFY(EventKitService(store).calendarInventory().isEmpty());
    // The enabled line is still logged, with both lists empty.
    QCOMPARE(logMessages(), QStringList{QStringLiteral("EventKit inventory — enabled: events=[] reminders=[]")});
    QCOMPARE(store->accessRequests(), 0);

    // The real store: a missing root has no access and gains nothing.
    QVERIFY(EventKitService().calendarInventory().isEmpty());
    // Taking the inventory must not create the missing root folder.
    QVERIFY(!QFileInfo::exists(root()));
}

void EventKitServiceTest::errorTexts_data()
{
    // The integer selects an entry of the error list built in errorTexts, so rows and list entries
    // must stay in the same order.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("access") << 0 << QStringLiteral("Calendar access was not granted.");
    QTest::newRow("no list") << 1 << QStringLiteral("No default Reminders list is set up on this device.");
    QTest::newRow("read-only") << 2 << QStringLiteral("\u201CShared\u201D is read-only \u2014 can't change it here.");
    QTest::newRow("not found") << 3 << QStringLiteral("That item no longer exists.");
    QTest::newRow("recurring") << 4 << QStringLiteral("Recurring reminder \u2014 edit it in Reminders.");
}

void EventKitServiceTest::errorTexts()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    const QList<EventKitError> errors{EventKitError::accessDenied(QStringLiteral("Calendar")),
                                      EventKitError::noDefaultList(QStringLiteral("Reminders list")),
                                      EventKitError::readOnly(QStringLiteral("Shared")), EventKitError::notFound(),
                                      EventKitError::recurring()};
    // The error's own description and describe() on a Failure wrapping it must give the same text.
    QCOMPARE(errors.at(which).errorDescription(), text);
    QCOMPARE(EventKitService::describe(Failure(errors.at(which))), text);
}

void EventKitServiceTest::authorizationLine_data()
{
    QTest::addColumn<Store::AuthorizationStatus>("events");
    QTest::addColumn<Store::AuthorizationStatus>("reminders");
    QTest::addColumn<QString>("line");
    // The warning is appended whenever either kind lacks full access.
    const QString warning = QStringLiteral("  \u26A0\uFE0F not full \u2014 empty lists below are 'cannot read', not 'nothing there'");
    using S = Store::AuthorizationStatus;
    QTest::newRow("both full") << S::FullAccess << S::FullAccess
                               << QStringLiteral("EventKit authorization: calendar=fullAccess reminders=fullAccess");
    // Full and write-only states appear in lower camel case, while restricted and denied appear in
    // capitals.
    QTest::newRow("write only") << S::FullAccess << S::WriteOnly
                                << QStringLiteral("EventKit authorization: calendar=fullAccess reminders=writeOnly") + warning;
    QTest::newRow("restricted, denied") << S::Restricted << S::Denied
                                        << QStringLiteral("EventKit authorization: calendar=RESTRICTED reminders=DENIED") + warning;
    // A raw value of 9 lies outside the named statuses and is printed as "unknown".
    QTest::newRow("unknown, not asked") << S(9) << S::NotDetermined
                                        << QStringLiteral("EventKit authorization: calendar=unknown reminders=notDetermined") + warning;
}

void EventKitServiceTest::authorizationLine()
{
    QFETCH(Store::AuthorizationStatus, events);
    QFETCH(Store::AuthorizationStatus, reminders);
    QFETCH(QString, line);
    auto store = std::make_shared<InMemoryCalendarStore>();
    store->setStatus(Store::EntityType::Event, events);
    store->setStatus(Store::EntityType::Reminder, reminders);
    // Logging the authorization writes exactly one line, as the comparison with a one-item list
    // shows.
    EventKitService(store).logAuthorization();
    QCOMPARE(logMessages(), QStringList{line});
}

void EventKitServiceTest::reminderListTitles()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // The duplicate "Errands" is kept, and the event calendar added next must not appear among
    // reminder list titles.
    for (const char *title : {"errands", "Errands", "Zoo", "Äpfel", "Errands"})
        store->addCalendar(calendarNamed(QString::fromUtf8(title), Store::EntityType::Reminder));
    store->addCalendar(calendarNamed(QStringLiteral("Agenda"), Store::EntityType::Event));
    const EventKitService service(store);
    // Titles sort by code point: capitals before lower case, and "Äpfel" after every ASCII title.
    QCOMPARE(service.reminderListTitles(),
             (QStringList{QStringLiteral("Errands"), QStringLiteral("Errands"), QStringLiteral("Zoo"), QStringLiteral("errands"),
                          QStringLiteral("Äpfel")}));

    // Without decided access the titles are empty and no access request is made.
    store->setStatus(Store::EntityType::Reminder, Store::AuthorizationStatus::NotDetermined);
    QVERIFY(service.reminderListTitles().isEmpty());
    QCOMPARE(store->accessRequests(), 0);
}

void EventKitServiceTest::hexColorText_data()
{
    QTest::addColumn<std::optional<Store::Color>>("color");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::newRow("none") << std::optional<Store::Color>() << std::optional<QString>();
    // Fewer than three components yield no hex text, even though this grey has a value.
    QTest::newRow("grey, two components") << std::optional(Store::Color{{0.5, 1.0}}) << std::optional<QString>();
    QTest::newRow("red") << std::optional(Store::Color{{1.0, 0.0, 0.0, 1.0}}) << std::optional(QStringLiteral("#FF0000"));
    // Each component is scaled by 255 and rounded: 0.5 gives 127.5, rounded to 128 (0x80); 0.25
    // gives 63.75, rounded to 64 (0x40); 10/255 gives 10 (0x0A).
    QTest::newRow("halves round up") << std::optional(Store::Color{{0.5, 0.25, 10 / 255.0}}) << std::optional(QStringLiteral("#80400A"));
}

void EventKitServiceTest::hexColorText()
{
    QFETCH(std::optional<Store::Color>, color);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(velmo::hexColorText(color), text);
}

void EventKitServiceTest::entryDedupKeys()
{
    const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0, 0, 700), QTimeZone::utc());
    // Keys ignore case and surrounding whitespace in the title.
    QCOMPARE(entryDedupKey(QStringLiteral("Lunch"), noon, false), entryDedupKey(QStringLiteral(" lunch \n"), noon, false));
    // A timed key is the title, the time in whole seconds (the 700 ms are dropped) and "timed",
    // joined by bars.
    QCOMPARE(entryDedupKey(QStringLiteral("Lunch"), noon, false), QStringLiteral("lunch|1768478400|timed"));
    QVERIFY(entryDedupKey(QStringLiteral("Lunch"), noon, true) != entryDedupKey(QStringLiteral("Lunch"), noon, false));
    // An all-day key with no title uses the start of the day; under the default clock zone this is
    // 43200 seconds (12 hours) before the timed noon key, that is, midnight UTC.
    QCOMPARE(entryDedupKey(std::nullopt, noon, true), QStringLiteral("|1768435200|allday"));
    clock().setTimeZone(QTimeZone("America/New_York"));
    // In New York the day starts at local midnight, 18000 seconds (5 hours) later than UTC
    // midnight in January.
    QCOMPARE(entryDedupKey(std::nullopt, noon, true), QStringLiteral("|1768453200|allday"));
}

void EventKitServiceTest::recordsFromStoreItems()
{
    Store::Calendar list = calendarNamed(QStringLiteral("Home"), Store::EntityType::Reminder);
    list.color = Store::Color{{0.0, 0.0, 1.0, 1.0}};
    Store::Reminder reminder;
    reminder.identifier = QStringLiteral("r");
    // A date-only due with no time parts set.
    reminder.due = Store::DueDate{QDate(2026, 1, 20), std::nullopt, std::nullopt, {}};
    reminder.priority = 9;
    reminder.hasRecurrenceRules = true;
    // The clock's zone decides when a date-only due begins.
    clock().setTimeZone(QTimeZone("Europe/Berlin"));
    const EventKitService::AppleReminder withList = EventKitService::AppleReminder::from(reminder, list);
    // An empty title is reported as "Untitled".
    QCOMPARE(withList.title, QStringLiteral("Untitled"));
    // Midnight of 20 January in Berlin (UTC+1) is 23:00 UTC on the 19th.
    QCOMPARE(withList.due, std::optional(QDateTime(QDate(2026, 1, 19), QTime(23, 0), QTimeZone::utc())));
    QCOMPARE(withList.listName, QStringLiteral("Home"));
    QCOMPARE(withList.colorHex, std::optional(QStringLiteral("#0000FF")));
    QCOMPARE(withList.ekPriority, 9);
    QVERIFY(withList.isRecurring);
    // Without a list the record falls back to the name "Reminders" and has no color.
    const EventKitService::AppleReminder orphan = EventKitService::AppleReminder::from(reminder, std::nullopt);
    QCOMPARE(orphan.listName, QStringLiteral("Reminders"));
    QVERIFY(!orphan.colorHex);
    // Two records from the same reminder and list compare equal, while the orphan differs, so
    // equality and hashing take the list fields into account.
    QCOMPARE((QSet<EventKitService::AppleReminder>{withList, orphan, EventKitService::AppleReminder::from(reminder, list)}.size()), 2);

    Store::Event event;
    event.start = clock().now();
    // This event has no identifier set, so each conversion has to supply its own id.
    event.end = event.start.addSecs(60);
    const auto a = EventKitService::AppleCalendarEvent::from(event, list);
    const auto b = EventKitService::AppleCalendarEvent::from(event, std::nullopt);
    QVERIFY(!a.id.isEmpty() && a.id != b.id); // no identifier: a fresh one per read
    QCOMPARE(a.title, QStringLiteral("Untitled"));
    QCOMPARE(a.calendarColorHex, std::optional(QStringLiteral("#0000FF")));
    QVERIFY(!b.calendarColorHex);
}

void EventKitServiceTest::fetchRemindersAwaitsTheStore()
{
    auto store = std::make_shared<InMemoryCalendarStore>();
    // One reminder is completed now and the other is a default reminder, which the incomplete
    // query counts.
    Store::Reminder done;
    done.completed = true;
    done.completionDate = clock().now();
    store->putReminder(done);
    store->putReminder(Store::Reminder{});
    const EventKitService service(store);
    Store::ReminderQuery incomplete;
    incomplete.kind = Store::ReminderQuery::Kind::Incomplete;
    QCOMPARE(QCoro::waitFor(service.fetchReminders(incomplete)).size(), 1);
    // The default query applies no filter and returns both reminders.
    QCOMPARE(QCoro::waitFor(service.fetchReminders({})).size(), 2);
    Store::ReminderQuery nothing;
    nothing.kind = Store::ReminderQuery::Kind::Completed;
    // A completed query ending a day ago excludes the reminder completed now, so nothing matches.
    nothing.end = clock().now().addDays(-1);
    QVERIFY(QCoro::waitFor(service.fetchReminders(nothing)).isEmpty());
}

VELMO_TEST_CLASS(EventKitServiceTest)
#include "event_kit_service_test.moc"
