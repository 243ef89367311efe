#include "platform/ical_calendar_store.h"

#include "ics_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using test::IcsFixture;

using Store = CalendarStore;

class IcalCalendarStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void accessFollowsTheRoot();
    void foldersKeepTitleColourAndKind();
    void readsReminderFields_data();
    void readsReminderFields();
    void badFilesAreSkippedAndLoggedOnce();
    void duplicateUidsKeepTheFirst();
    void expandsRepeatingEventsInAWindow();
    void repeatsKeepLocalTimeAcrossDaylightSaving_data();
    void repeatsKeepLocalTimeAcrossDaylightSaving();
    void eventLengthsAndAllDay();
    void newItemsCarryTheRequiredProperties();
    void updatesKeepEverythingUntouched();
    void cacheFollowsFileChangesAndReset();

protected:
    void setUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->path() + QStringLiteral("/calendars");
        m_log.clear();
    }

    std::unique_ptr<IcalCalendarStore> makeStore()
    {
        IcalCalendarStore::Hooks hooks;
        hooks.now = [this] { return clock().now(); };
        hooks.timeZone = [this] { return clock().timeZone(); };
        hooks.log = [this](const QString &line) { m_log.append(line); };
        return std::make_unique<IcalCalendarStore>(m_root, hooks);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QStringList m_log;
};

void IcalCalendarStoreTest::accessFollowsTheRoot()
{
    auto store = makeStore();
    QCOMPARE(store->authorizationStatus(Store::EntityType::Reminder), Store::AuthorizationStatus::NotDetermined);
    QVERIFY(store->sources().isEmpty());

    const Store::AccessAnswer answer = store->requestFullAccess(Store::EntityType::Reminder);
    QVERIFY(answer.granted);
    QVERIFY(!answer.error);
    QVERIFY(QFileInfo(m_root).isDir());
    QCOMPARE(store->authorizationStatus(Store::EntityType::Event), Store::AuthorizationStatus::FullAccess);
    QCOMPARE(store->sources().size(), 1);
    QCOMPARE(store->sources().first().type, Store::SourceType::Local);

    // A root that is not a folder cannot be read.
    QDir().rmdir(m_root);
    QFile file(m_root);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(store->authorizationStatus(Store::EntityType::Event), Store::AuthorizationStatus::Denied);
    QVERIFY(!store->requestFullAccess(Store::EntityType::Event).granted);
    QVERIFY(store->calendars(Store::EntityType::Event).isEmpty());
}

void IcalCalendarStoreTest::foldersKeepTitleColourAndKind()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("events"), QStringLiteral("#FF8000"));
    fixture.addFolder(QStringLiteral("errands"), QStringLiteral("Errands"), QStringLiteral("reminders"));
    // Without a kind file: only to-dos make a list; events or nothing make a calendar.
    fixture.addFolder(QStringLiteral("synced-list"), QStringLiteral("Synced list"));
    fixture.writeFile(QStringLiteral("synced-list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "A")));
    fixture.addFolder(QStringLiteral("mixed"), QStringLiteral("Mixed"));
    fixture.writeFile(QStringLiteral("mixed"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("b", "B")));
    fixture.writeFile(QStringLiteral("mixed"), QStringLiteral("b.ics"),
                      IcsFixture::calendar(IcsFixture::event("c", "C", {QStringLiteral("DTSTART:20260115T100000Z")})));
    fixture.addFolder(QStringLiteral("empty"), QString());
    QDir().mkpath(m_root + QStringLiteral("/.hidden"));

    auto store = makeStore();
    QStringList events;
    for (const Store::Calendar &calendar : store->calendars(Store::EntityType::Event))
        events.append(calendar.identifier);
    QCOMPARE(events, (QStringList{QStringLiteral("empty"), QStringLiteral("mixed"), QStringLiteral("work")}));
    QStringList lists;
    for (const Store::Calendar &calendar : store->calendars(Store::EntityType::Reminder))
        lists.append(calendar.identifier);
    QCOMPARE(lists, (QStringList{QStringLiteral("errands"), QStringLiteral("synced-list")}));

    const std::optional<Store::Calendar> work = store->calendar(QStringLiteral("work"));
    QVERIFY(work);
    QCOMPARE(work->title, QStringLiteral("Work"));
    QVERIFY(work->allowsContentModifications);
    QVERIFY(work->color);
    QCOMPARE(work->color->components, (QList<double>{1.0, 128 / 255.0, 0.0, 1.0}));
    QCOMPARE(store->calendar(QStringLiteral("empty"))->title, QStringLiteral("empty")); // no title: the folder name
    QVERIFY(!store->calendar(QStringLiteral("../calendars/work")));
    QVERIFY(!store->calendar(QStringLiteral(".hidden")));
    QVERIFY(!store->calendar(QStringLiteral("deleted")));
    QCOMPARE(store->defaultCalendar(Store::EntityType::Reminder)->identifier, QStringLiteral("errands"));
}

void IcalCalendarStoreTest::readsReminderFields_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("extraComponents");
    QTest::addColumn<std::optional<Store::DueDate>>("due");

    const QDate day(2026, 1, 20);
    QTest::newRow("no due") << QStringList{} << QByteArray() << std::optional<Store::DueDate>();
    QTest::newRow("date only") << QStringList{QStringLiteral("DUE;VALUE=DATE:20260120")} << QByteArray()
                               << std::optional(Store::DueDate{day, std::nullopt, std::nullopt, {}});
    QTest::newRow("floating") << QStringList{QStringLiteral("DUE:20260120T093000")} << QByteArray()
                              << std::optional(Store::DueDate{day, 9, 30, {}});
    QTest::newRow("utc") << QStringList{QStringLiteral("DUE:20260120T093000Z")} << QByteArray()
                         << std::optional(Store::DueDate{day, 9, 30, QTimeZone::utc()});
    QTest::newRow("system zone") << QStringList{QStringLiteral("DUE;TZID=Europe/Berlin:20260120T093000")} << QByteArray()
                                 << std::optional(Store::DueDate{day, 9, 30, QTimeZone("Europe/Berlin")});
    // A zone only the file defines is read through its definition, as UTC.
    const QByteArray ownZone = "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                               "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    QTest::newRow("defined zone") << QStringList{QStringLiteral("DUE;TZID=Office Time:20260120T093000")} << ownZone
                                  << std::optional(Store::DueDate{day, 7, 30, QTimeZone::utc()});
    QTest::newRow("unknown zone") << QStringList{QStringLiteral("DUE;TZID=Nowhere/Special:20260120T093000")} << QByteArray()
                                  << std::optional(Store::DueDate{day, 9, 30, {}});
}

void IcalCalendarStoreTest::readsReminderFields()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, extraComponents);
    QFETCH(std::optional<Store::DueDate>, due);

    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("r.ics"),
                      IcsFixture::calendar(extraComponents
                                           + IcsFixture::todo(QStringLiteral("r1"), QStringLiteral("Call Ana"),
                                                              lines + QStringList{QStringLiteral("PRIORITY:1"),
                                                                                  QStringLiteral("DESCRIPTION:About the lease"),
                                                                                  QStringLiteral("CREATED:20260110T080000Z")})));
    auto store = makeStore();
    const std::optional<Store::Reminder> reminder = store->reminder(QStringLiteral("r1"));
    QVERIFY(reminder);
    QCOMPARE(reminder->title, std::optional<QString>(QStringLiteral("Call Ana")));
    QCOMPARE(reminder->notes, std::optional<QString>(QStringLiteral("About the lease")));
    QCOMPARE(reminder->calendarIdentifier, QStringLiteral("list"));
    QCOMPARE(reminder->priority, 1);
    QVERIFY(!reminder->completed);
    QVERIFY(!reminder->hasRecurrenceRules);
    QCOMPARE(reminder->creationDate, std::optional(QDateTime(QDate(2026, 1, 10), QTime(8, 0), QTimeZone::utc())));
    QCOMPARE(reminder->due, due);
    QCOMPARE(m_log.filter(QStringLiteral("unknown time zone")).size(), QTest::currentDataTag() == QLatin1String("unknown zone") ? 1 : 0);
}

void IcalCalendarStoreTest::badFilesAreSkippedAndLoggedOnce()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("broken.ics"), "this is not a calendar\n");
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("bare.ics"), IcsFixture::todo("bare", "Outside a calendar"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("empty.ics"), IcsFixture::calendar({}));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("good.ics"),
                      IcsFixture::calendar(IcsFixture::todo("good", "Good") + IcsFixture::component("VTODO", {"SUMMARY:No UID"})));

    auto store = makeStore();
    const QList<Store::Reminder> first = store->reminders({});
    store->reminders({});
    store->reset();
    store->reminders({});
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(0).identifier, QStringLiteral("good"));
    QCOMPARE(first.at(1).identifier, QString()); // readable, but it cannot be addressed
    QCOMPARE(m_log, (QStringList{QStringLiteral("Calendars: skipped list/bare.ics — not an iCalendar file"),
                                 QStringLiteral("Calendars: skipped list/broken.ics — not an iCalendar file")}));
}

void IcalCalendarStoreTest::duplicateUidsKeepTheFirst()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("reminders"));
    fixture.addFolder(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("a"), QStringLiteral("1.ics"), IcsFixture::calendar(IcsFixture::todo("same", "First")));
    fixture.writeFile(QStringLiteral("b"), QStringLiteral("1.ics"), IcsFixture::calendar(IcsFixture::todo("same", "Second")));

    auto store = makeStore();
    const QList<Store::Reminder> all = store->reminders({});
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().title, std::optional<QString>(QStringLiteral("First")));
    QCOMPARE(store->reminder(QStringLiteral("same"))->calendarIdentifier, QStringLiteral("a"));
    QCOMPARE(m_log, QStringList{QStringLiteral("Calendars: duplicate UID same in b/1.ics — kept the one in a/1.ics")});
}

void IcalCalendarStoreTest::expandsRepeatingEventsInAWindow()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    // Weekly on Mondays at 09:00 UTC from 5 January; 19 January excluded;
    // 26 January moved to 11:00.
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("standup.ics"),
                      IcsFixture::calendar(
                          IcsFixture::event("standup", "Stand-up",
                                            {QStringLiteral("DTSTART:20260105T090000Z"), QStringLiteral("DTEND:20260105T091500Z"),
                                             QStringLiteral("RRULE:FREQ=WEEKLY"), QStringLiteral("EXDATE:20260119T090000Z")})
                          + IcsFixture::event("standup", "Stand-up (late)",
                                              {QStringLiteral("RECURRENCE-ID:20260126T090000Z"),
                                               QStringLiteral("DTSTART:20260126T110000Z"), QStringLiteral("DTEND:20260126T111500Z")})));
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("once.ics"),
                      IcsFixture::calendar(IcsFixture::event(
                          "once", "Dentist", {QStringLiteral("DTSTART:20260301T090000Z"), QStringLiteral("DURATION:PT1H")})));

    auto store = makeStore();
    const QDateTime from(QDate(2026, 1, 10), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2026, 2, 3), QTime(0, 0), QTimeZone::utc());
    QList<QPair<QString, QDateTime>> seen;
    for (const Store::Event &event : store->events(from, to, {})) {
        QCOMPARE(event.identifier, QStringLiteral("standup"));
        QVERIFY(event.hasRecurrenceRules);
        QCOMPARE(event.start.secsTo(event.end), 15 * 60);
        seen.append({event.title.value_or(QString()), event.start.toUTC()});
    }
    const auto at = [](int day, int hour) { return QDateTime(QDate(2026, 1, day), QTime(hour, 0), QTimeZone::utc()); };
    QCOMPARE(seen, (QList<QPair<QString, QDateTime>>{{QStringLiteral("Stand-up"), at(12, 9)},
                                                     {QStringLiteral("Stand-up (late)"), at(26, 11)},
                                                     {QStringLiteral("Stand-up"), QDateTime(QDate(2026, 2, 2), QTime(9, 0), QTimeZone::utc())}}));
}

void IcalCalendarStoreTest::repeatsKeepLocalTimeAcrossDaylightSaving_data()
{
    // A zone the system knows, and one only the file defines (as mail
    // programs write Windows zone names).
    QTest::addColumn<QString>("zone");
    QTest::newRow("system zone") << QStringLiteral("Europe/Berlin");
    QTest::newRow("defined zone") << QStringLiteral("W. Europe Standard Time");
}

void IcalCalendarStoreTest::repeatsKeepLocalTimeAcrossDaylightSaving()
{
    QFETCH(QString, zone);
    // Files from calendar apps carry a VTIMEZONE for every TZID they use. A
    // weekly 09:00 in Berlin stays at 09:00 local after the clocks change, its
    // exception and override still name their occurrences, and its UTC end
    // keeps the last one.
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    const QByteArray berlin =
        "BEGIN:VTIMEZONE\r\nTZID:" + zone.toUtf8() + "\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const auto local = [&](const char *property, const char *time) {
        return QString::fromLatin1(property) + QStringLiteral(";TZID=") + zone + QLatin1Char(':') + QLatin1String(time);
    };
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("weekly.ics"),
                      IcsFixture::calendar(
                          berlin
                          + IcsFixture::event("weekly", "Weekly",
                                              {local("DTSTART", "20260316T090000"), local("DTEND", "20260316T093000"),
                                               QStringLiteral("RRULE:FREQ=WEEKLY;UNTIL=20260420T070000Z"),
                                               local("EXDATE", "20260406T090000")})
                          + IcsFixture::event("weekly", "Weekly (moved)",
                                              {local("RECURRENCE-ID", "20260413T090000"),
                                               local("DTSTART", "20260413T110000"), local("DTEND", "20260413T113000")})));

    auto store = makeStore();
    const QDateTime from(QDate(2026, 3, 20), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2026, 5, 1), QTime(0, 0), QTimeZone::utc());
    QList<QPair<QString, QDateTime>> seen;
    for (const Store::Event &event : store->events(from, to, {}))
        seen.append({event.title.value_or(QString()), event.start.toUTC()});
    const auto utc = [](int month, int day, int hour) {
        return QDateTime(QDate(2026, month, day), QTime(hour, 0), QTimeZone::utc());
    };
    QCOMPARE(seen, (QList<QPair<QString, QDateTime>>{{QStringLiteral("Weekly"), utc(3, 23, 8)},
                                                     {QStringLiteral("Weekly"), utc(3, 30, 7)},
                                                     {QStringLiteral("Weekly (moved)"), utc(4, 13, 9)},
                                                     {QStringLiteral("Weekly"), utc(4, 20, 7)}}));
}

void IcalCalendarStoreTest::eventLengthsAndAllDay()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("a.ics"),
                      IcsFixture::calendar(IcsFixture::event("holiday", "Holiday", {QStringLiteral("DTSTART;VALUE=DATE:20260116")})
                                           + IcsFixture::event("talk", "Talk",
                                                               {QStringLiteral("DTSTART;TZID=Europe/Berlin:20260116T100000"),
                                                                QStringLiteral("DURATION:PT90M")})));
    auto store = makeStore();
    const QList<Store::Event> events =
        store->events(QDateTime(QDate(2026, 1, 16), QTime(0, 0), QTimeZone::utc()),
                      QDateTime(QDate(2026, 1, 17), QTime(0, 0), QTimeZone::utc()), {QStringLiteral("cal")});
    QCOMPARE(events.size(), 2);
    QVERIFY(events.at(0).isAllDay);
    QCOMPARE(events.at(0).start, QDateTime(QDate(2026, 1, 16), QTime(0, 0), QTimeZone::utc()));
    QCOMPARE(events.at(0).end, QDateTime(QDate(2026, 1, 17), QTime(0, 0), QTimeZone::utc()));
    QCOMPARE(events.at(1).start.toUTC(), QDateTime(QDate(2026, 1, 16), QTime(9, 0), QTimeZone::utc()));
    QCOMPARE(events.at(1).start.secsTo(events.at(1).end), 90 * 60);
}

void IcalCalendarStoreTest::newItemsCarryTheRequiredProperties()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    auto store = makeStore();

    Store::NewReminder reminder{QStringLiteral("list"), QStringLiteral("Pay rent"), QStringLiteral("By transfer"),
                                Store::DueDate{QDate(2026, 1, 20), 14, 37, {}}};
    const auto added = store->addReminder(reminder);
    QVERIFY(std::holds_alternative<QString>(added));
    const QString uid = std::get<QString>(added);
    const QByteArray text = fixture.readFile(QStringLiteral("list"), uid + QStringLiteral(".ics"));
    for (const char *expected : {"VERSION:2.0", "PRODID:", "DTSTAMP:20260115T120000Z", "CREATED:20260115T120000Z",
                                 "DUE:20260120T143700\r\n", "SUMMARY:Pay rent", "DESCRIPTION:By transfer"})
        QVERIFY2(text.contains(expected), expected);
    QVERIFY(text.contains("UID:" + uid.toUtf8()));
    QCOMPARE(store->reminder(uid)->due, reminder.due);

    reminder.due = Store::DueDate{QDate(2026, 1, 21), std::nullopt, std::nullopt, {}};
    const QString dateOnly = std::get<QString>(store->addReminder(reminder));
    QVERIFY(fixture.readFile(QStringLiteral("list"), dateOnly + QStringLiteral(".ics")).contains("DUE;VALUE=DATE:20260121\r\n"));

    // Items go only where their kind belongs.
    reminder.calendarIdentifier = QStringLiteral("cal");
    QVERIFY(std::holds_alternative<Store::Error>(store->addReminder(reminder)));
    const Store::NewEvent event{QStringLiteral("cal"), QStringLiteral("Lunch"), std::nullopt,
                                QDateTime(QDate(2026, 1, 16), QTime(12, 0), QTimeZone::utc()),
                                QDateTime(QDate(2026, 1, 16), QTime(13, 0), QTimeZone::utc())};
    const QString eventUid = std::get<QString>(store->addEvent(event));
    const QByteArray eventText = fixture.readFile(QStringLiteral("cal"), eventUid + QStringLiteral(".ics"));
    QVERIFY(eventText.contains("DTSTART:20260116T120000Z"));
    QVERIFY(eventText.contains("DTEND:20260116T130000Z"));
    QVERIFY(eventText.contains("CREATED:"));
}

void IcalCalendarStoreTest::updatesKeepEverythingUntouched()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const QByteArray alarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    QByteArray todo = IcsFixture::todo(QStringLiteral("keep"), QStringLiteral("Keep me"),
                                       {QStringLiteral("DUE;TZID=Europe/Berlin:20260120T093000"),
                                        QStringLiteral("X-APPLE-SORT-ORDER:42"), QStringLiteral("CATEGORIES:Home")});
    todo.insert(todo.lastIndexOf("END:VTODO"), alarm);
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("keep.ics"),
                      IcsFixture::calendar(zone + todo + IcsFixture::todo(QStringLiteral("other"), QStringLiteral("Neighbour"))));

    auto store = makeStore();
    // Read on the zone's own clock, so a move to another day keeps 09:30.
    QCOMPARE(store->reminder(QStringLiteral("keep"))->due,
             (std::optional<Store::DueDate>{{QDate(2026, 1, 20), 9, 30, QTimeZone("Europe/Berlin")}}));
    Store::ReminderChange change;
    change.completed = true;
    change.priority = 5;
    QVERIFY(!store->updateReminder(QStringLiteral("keep"), change));
    QByteArray text = fixture.readFile(QStringLiteral("list"), QStringLiteral("keep.ics"));
    for (const char *kept : {"BEGIN:VTIMEZONE", "BEGIN:VALARM", "TRIGGER:-PT15M", "X-APPLE-SORT-ORDER:42",
                             "CATEGORIES:Home", "DUE;TZID=Europe/Berlin:20260120T093000", "UID:other", "SUMMARY:Neighbour",
                             "STATUS:COMPLETED", "COMPLETED:20260115T120000Z", "PRIORITY:5"})
        QVERIFY2(text.contains(kept), kept);
    QVERIFY(store->reminder(QStringLiteral("keep"))->completed);

    change = {};
    change.completed = false;
    change.due = Store::DueDate{QDate(2026, 1, 22), 9, 30, {}};
    QVERIFY(!store->updateReminder(QStringLiteral("keep"), change));
    text = fixture.readFile(QStringLiteral("list"), QStringLiteral("keep.ics"));
    QVERIFY(text.contains("BEGIN:VALARM"));
    QVERIFY(text.contains("X-APPLE-SORT-ORDER:42"));
    QVERIFY(text.contains("DUE:20260122T093000\r\n"));
    QVERIFY(!text.contains("COMPLETED:"));
    const std::optional<Store::Reminder> reopened = store->reminder(QStringLiteral("keep"));
    QVERIFY(!reopened->completed);
    QVERIFY(!reopened->completionDate);
    QCOMPARE(store->reminder(QStringLiteral("other"))->title, std::optional<QString>(QStringLiteral("Neighbour")));
    QVERIFY(store->updateReminder(QStringLiteral("missing"), change));
}

void IcalCalendarStoreTest::cacheFollowsFileChangesAndReset()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "Before")));
    auto store = makeStore();
    QCOMPARE(store->reminder(QStringLiteral("a"))->title, std::optional<QString>(QStringLiteral("Before")));

    fixture.writeFile(QStringLiteral("list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "After, longer")));
    QCOMPARE(store->reminder(QStringLiteral("a"))->title, std::optional<QString>(QStringLiteral("After, longer")));
    // Rewritten in place at once with the same size: file times may not have
    // moved, but a file this fresh is never taken from the cache.
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "After, longes")));
    QCOMPARE(store->reminder(QStringLiteral("a"))->title, std::optional<QString>(QStringLiteral("After, longes")));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("b.ics"), IcsFixture::calendar(IcsFixture::todo("b", "New")));
    QCOMPARE(store->reminders({}).size(), 2);
    QFile::remove(fixture.folderPath(QStringLiteral("list")) + QStringLiteral("/a.ics"));
    QCOMPARE(store->reminders({}).size(), 1);
    store->reset();
    QCOMPARE(store->reminders({}).size(), 1);
}

VELMO_TEST_CLASS(IcalCalendarStoreTest)
#include "ical_calendar_store_test.moc"
