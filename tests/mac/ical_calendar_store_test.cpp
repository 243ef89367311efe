/*
 * Tests IcalCalendarStore, which serves calendars and reminder lists kept as folders of .ics files
 * under one root path. setUp gives each test a fresh temporary root and an empty log. makeStore
 * then builds a store whose current time, time zone and log lines come from the test, so written
 * time stamps and logged messages can be compared exactly. Each test lays out folders and files
 * with IcsFixture, calls the store, and checks the parsed items, the bytes left in the files and
 * the log. The two file-local helpers compare a task's text before and after an edit, and read its
 * revision number.
 */
#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <QThread>

using namespace velmo;
using namespace Qt::StringLiterals;
using test::IcsFixture;

using Store = CalendarStore;

// Lets ReminderChange be a QTest data column. editsKeepEveryOtherLine_data adds one with
// addColumn, and QFETCH reads it back out.
Q_DECLARE_METATYPE(velmo::CalendarStore::ReminderChange)

namespace {

// The properties an edit may rewrite; every other line must stay as written.
const QByteArrayList touchedNames{"STATUS", "COMPLETED", "PERCENT-COMPLETE", "DUE", "DTSTART", "PRIORITY", "DTSTAMP",
                                  "LAST-MODIFIED", "SEQUENCE"};

// The physical lines of the text that belong to no touched property of the
// task (continuations go with their line), in order and byte for byte.
QByteArrayList untouchedLines(const QByteArray &text)
{
    // Lines that survive the filter, compared later as a list: equal lists mean the edit changed
    // nothing outside the touched properties.
    QByteArrayList kept;
    // True from a BEGIN:VTODO line until the END that brings depth back to zero.
    bool inTask = false;
    // Nesting inside the task: 1 on the task's own lines, 2 inside a VALARM it holds, and so on.
    // Lines outside any task keep depth 0.
    int depth = 0;
    // Carries the verdict of the last logical line to its folded continuation lines.
    bool skipping = false;
    // Splitting on '\n' alone leaves any '\r' on each piece. Both texts are split the same way, so
    // CRLF and bare LF files are each compared byte for byte.
    for (const QByteArray &line : text.split('\n')) {
        // A line starting with space or tab continues the previous property, so it is kept or
        // dropped with it and never parsed as a property of its own.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (!skipping)
                kept.append(line);
            continue;
        }
        // Upper-casing lets lower-case names, as in the hand-edited row, match the upper-case
        // touched names.
        const QByteArray upper = line.toUpper();
        // The property name is the text before the first ':' and then before the first ';'. For
        // example "DUE;TZID=Europe/Berlin:20260120T093000" gives "DUE", so parameters do not hide
        // a touched property.
        const QByteArray name = upper.left(upper.indexOf(':')).split(';').first();
        // Only BEGIN lines inside a task count toward depth. The calendar's own BEGIN:VCALENDAR
        // and a VTIMEZONE before the task leave depth at 0.
        if (upper.startsWith("BEGIN:")) {
            inTask = inTask || upper.startsWith("BEGIN:VTODO");
            depth += inTask ? 1 : 0;
        }
        // Only the task's own properties at depth 1 are skipped, so an alarm's DESCRIPTION or
        // TRIGGER at depth 2 is always kept. BEGIN and END lines have names outside the list and
        // are never skipped.
        skipping = inTask && depth == 1 && touchedNames.contains(name);
        // Every END inside a task lowers depth. Reaching 0 ends the task, so a second VTODO in the
        // same file starts afresh. For BEGIN:VTODO, BEGIN:VALARM, END:VALARM, END:VTODO the depths
        // run 1, 2, 1, 0.
        if (upper.startsWith("END:") && inTask && --depth == 0)
            inTask = false;
        if (!skipping)
            kept.append(line);
    }
    return kept;
}

// The revision number the text's tasks carry, 0 when none does.
qint64 sequenceOf(const QByteArray &text)
{
    // Case-insensitive and multi-line, with an optional '\r' before the line end. Only a bare
    // "SEQUENCE:digits" line matches, so one with parameters or a non-numeric value yields no
    // match.
    static const QRegularExpression line(QStringLiteral("(?im)^sequence:(\\d+)\r?$"));
    const QRegularExpressionMatch found = line.match(QString::fromUtf8(text));
    // Only the first match counts. "SEQUENCE:3\r\n" gives 3, so the edit is expected to write
    // SEQUENCE:4. A file with no such line gives 0, so the first edit must write SEQUENCE:1.
    return found.hasMatch() ? found.captured(1).toLongLong() : 0;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class IcalCalendarStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void accessFollowsTheRoot();
    void foldersKeepTitleColourAndKind();
    void readsReminderFields_data();
    void readsReminderFields();
    void badFilesAreSkippedAndLoggedOnce();
    void aBrokenFileLogsOncePerVersion();
    void duplicateUidsKeepTheFirst();
    void expandsRepeatingEventsInAWindow();
    void repeatRulesJoinAsOneSet();
    void overlappingRepeatsAreBounded();
    void repeatsKeepLocalTimeAcrossDaylightSaving_data();
    void repeatsKeepLocalTimeAcrossDaylightSaving();
    void eventLengthsAndAllDay();
    void newItemsCarryTheRequiredProperties();
    void updatesKeepEverythingUntouched();
    void cacheFollowsFileChangesAndReset();
    void aReaderIsNotHeldByAFolderRead();
    void editRefusesTangledNesting();
    void editsKeepEveryOtherLine_data();
    void editsKeepEveryOtherLine();
    void aSequenceThatIsNoNumberStays();
    void oversizedFilesAreSkippedUnread_data();
    void oversizedFilesAreSkippedUnread();
    void otherProgramsFiles_data();
    void otherProgramsFiles();

protected:
    // Runs before every test, so no test sees another's files, log or store.
    void setUp() override
    {
        // Replacing the pointer deletes the previous temporary directory together with everything
        // written into it.
        m_dir = std::make_unique<QTemporaryDir>();
        // The root is a subfolder that does not exist yet. accessFollowsTheRoot relies on that,
        // and IcsFixture presumably creates it when it adds a folder.
        m_root = m_dir->path() + QStringLiteral("/calendars");
        // Tests compare m_log as a whole, so a line logged by an earlier test would break every
        // exact comparison.
        m_log.clear();
    }

    // Each call builds an independent store with its own cache. The hooks capture this, so a store
    // must not outlive the test object.
    std::unique_ptr<IcalCalendarStore> makeStore()
    {
        IcalCalendarStore::Hooks hooks;
        // The store's notion of "now" is the test clock. That is why written stamps such as
        // DTSTAMP and COMPLETED can be expected at exact values like 20260115T120000Z.
        hooks.now = [this] { return clock().now(); };
        hooks.timeZone = [this] { return clock().timeZone(); };
        // Every line the store logs is collected, in order, for the exact comparisons at the end
        // of many tests.
        hooks.log = [this](const QString &line) { m_log.append(line); };
        return std::make_unique<IcalCalendarStore>(m_root, hooks);
    }

    // Held by pointer so setUp can swap in a new directory for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QStringList m_log;
};

void IcalCalendarStoreTest::accessFollowsTheRoot()
{
    auto store = makeStore();
    // Before the root exists the store has not been granted or refused anything, and it offers no
    // sources.
    QCOMPARE(store->authorizationStatus(Store::EntityType::Reminder), Store::AuthorizationStatus::NotDetermined);
    QVERIFY(store->sources().isEmpty());

    // Asking for access creates the root folder. The checks just below confirm that, and that
    // access then covers events too, not only reminders.
    const Store::AccessAnswer answer = store->requestFullAccess(Store::EntityType::Reminder);
    QVERIFY(answer.granted);
    QVERIFY(!answer.error);
    QVERIFY(QFileInfo(m_root).isDir());
    QCOMPARE(store->authorizationStatus(Store::EntityType::Event), Store::AuthorizationStatus::FullAccess);
    QCOMPARE(store->sources().size(), 1);
    // A granted root shows up as exactly one local source.
    QCOMPARE(store->sources().first().type, Store::SourceType::Local);

    // A root that is not a folder cannot be read.
    QDir().rmdir(m_root);
    QFile file(m_root);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Access is judged from the root on each call, not remembered. A file in the root's place
    // turns a granted status into Denied, refuses a new request and yields no calendars.
    QCOMPARE(store->authorizationStatus(Store::EntityType::Event), Store::AuthorizationStatus::Denied);
    QVERIFY(!store->requestFullAccess(Store::EntityType::Event).granted);
    QVERIFY(store->calendars(Store::EntityType::Event).isEmpty());
}

void IcalCalendarStoreTest::foldersKeepTitleColourAndKind()
{
    IcsFixture fixture(m_root);
    // The kind file decides the kind: "events" makes a calendar only and "reminders" a list only.
    // The colour is given as hex.
    fixture.addFolder(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("events"), QStringLiteral("#FF8000"));
    fixture.addFolder(QStringLiteral("errands"), QStringLiteral("Errands"), QStringLiteral("reminders"));
    // Without a kind file the contents tell: to-dos make a list, events a
    // calendar, both make both, and so does nothing at all.
    fixture.addFolder(QStringLiteral("synced-list"), QStringLiteral("Synced list"));
    fixture.writeFile(QStringLiteral("synced-list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "A")));
    fixture.addFolder(QStringLiteral("mixed"), QStringLiteral("Mixed"));
    fixture.writeFile(QStringLiteral("mixed"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("b", "B")));
    fixture.writeFile(QStringLiteral("mixed"), QStringLiteral("b.ics"),
                      IcsFixture::calendar(IcsFixture::event("c", "C", {QStringLiteral("DTSTART:20260115T100000Z")})));
    // An empty title and no kind and no files: the folder appears under both kinds, and its title
    // falls back to the folder name (checked below).
    fixture.addFolder(QStringLiteral("empty"), QString());
    // A dot folder is never offered, whatever it holds.
    QDir().mkpath(m_root + QStringLiteral("/.hidden"));

    auto store = makeStore();
    QStringList events;
    for (const Store::Calendar &calendar : store->calendars(Store::EntityType::Event))
        events.append(calendar.identifier);
    // Results come in identifier order. "mixed" and "empty" also appear among the lists below,
    // while "errands" and "synced-list" appear only there.
    QCOMPARE(events, (QStringList{QStringLiteral("empty"), QStringLiteral("mixed"), QStringLiteral("work")}));
    QStringList lists;
    for (const Store::Calendar &calendar : store->calendars(Store::EntityType::Reminder))
        lists.append(calendar.identifier);
    QCOMPARE(lists, (QStringList{QStringLiteral("empty"), QStringLiteral("errands"), QStringLiteral("mixed"),
                                 QStringLiteral("synced-list")}));
    // A to-do in a folder without a kind file is found through the reminder lookup and names that
    // folder.
    QCOMPARE(store->reminder(QStringLiteral("b"))->calendarIdentifier, QStringLiteral("mixed"));

    const std::optional<Store::Calendar> work = store->calendar(QStringLiteral("work"));
    QVERIFY(work);
    QCOMPARE(work->title, QStringLiteral("Work"));
    QVERIFY(work->allowsContentModifications);
    QVERIFY(work->color);
    // #FF8000 maps each hex pair onto 0–1: FF is 255, giving 1.0; 80 is 128, giving 128/255; 00
    // gives 0. Alpha is always 1.0.
    QCOMPARE(work->color->components, (QList<double>{1.0, 128 / 255.0, 0.0, 1.0}));
    QCOMPARE(store->calendar(QStringLiteral("empty"))->title, QStringLiteral("empty")); // no title: the folder name
    // An identifier is a plain folder name. A path that climbs out and back in is refused even
    // though it reaches an existing folder.
    QVERIFY(!store->calendar(QStringLiteral("../calendars/work")));
    QVERIFY(!store->calendar(QStringLiteral(".hidden")));
    QVERIFY(!store->calendar(QStringLiteral("deleted")));
    // The default list is expected to be "empty", which is also the first list in identifier
    // order.
    QCOMPARE(store->defaultCalendar(Store::EntityType::Reminder)->identifier, QStringLiteral("empty"));
    // "work" holds only events, so asking for it as a reminder list gives nothing. "mixed" asked
    // as a list comes back typed as Reminder.
    QVERIFY(!store->calendarHolding(QStringLiteral("work"), Store::EntityType::Reminder));
    QCOMPARE(store->calendarHolding(QStringLiteral("mixed"), Store::EntityType::Reminder)->entityType,
             Store::EntityType::Reminder);
}

void IcalCalendarStoreTest::readsReminderFields_data()
{
    // lines are extra properties put in the to-do, and extraComponents is text placed before it in
    // the calendar, such as a VTIMEZONE.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("extraComponents");
    // DueDate holds the day, an optional hour and minute, and a zone. A default QTimeZone means
    // floating time: no zone at all.
    QTest::addColumn<std::optional<Store::DueDate>>("due");

    const QDate day(2026, 1, 20);
    QTest::newRow("no due") << QStringList{} << QByteArray() << std::optional<Store::DueDate>();
    // A date-only due has neither hour nor minute.
    QTest::newRow("date only") << QStringList{QStringLiteral("DUE;VALUE=DATE:20260120")} << QByteArray()
                               << std::optional(Store::DueDate{day, std::nullopt, std::nullopt, {}});
    QTest::newRow("floating") << QStringList{QStringLiteral("DUE:20260120T093000")} << QByteArray()
                              << std::optional(Store::DueDate{day, 9, 30, {}});
    QTest::newRow("utc") << QStringList{QStringLiteral("DUE:20260120T093000Z")} << QByteArray()
                         << std::optional(Store::DueDate{day, 9, 30, QTimeZone::utc()});
    // A TZID the system knows is kept as that zone, not turned into UTC.
    QTest::newRow("system zone") << QStringList{QStringLiteral("DUE;TZID=Europe/Berlin:20260120T093000")} << QByteArray()
                                 << std::optional(Store::DueDate{day, 9, 30, QTimeZone("Europe/Berlin")});
    // A zone only the file defines is read through its definition, as UTC.
    const QByteArray ownZone = "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                               "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The defined zone is a fixed +0200, so 09:30 local reads as 07:30 UTC.
    QTest::newRow("defined zone") << QStringList{QStringLiteral("DUE;TZID=Office Time:20260120T093000")} << ownZone
                                  << std::optional(Store::DueDate{day, 7, 30, QTimeZone::utc()});
    // A TZID that is neither known nor defined is read as floating local time, with one log line
    // (checked at the end of the test).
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
    // The same to-do is written for every row. Only the due lines and any preceding components
    // vary, so the checks on the other fields hold for all rows.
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
    // CREATED in UTC is read back as a UTC date-time.
    QCOMPARE(reminder->creationDate, std::optional(QDateTime(QDate(2026, 1, 10), QTime(8, 0), QTimeZone::utc())));
    QCOMPARE(reminder->due, due);
    // Only the unknown-zone row may log about time zones, and only once for the file.
    QCOMPARE(m_log.filter(QStringLiteral("unknown time zone")).size(), QTest::currentDataTag() == QLatin1String("unknown zone") ? 1 : 0);
}

void IcalCalendarStoreTest::badFilesAreSkippedAndLoggedOnce()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    // Neither this text nor a VTODO outside any VCALENDAR counts as an iCalendar file. Both are
    // logged.
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("broken.ics"), "this is not a calendar\n");
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("bare.ics"), IcsFixture::todo("bare", "Outside a calendar"));
    // A calendar with no components is valid and simply holds nothing. It is not logged.
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("empty.ics"), IcsFixture::calendar({}));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("good.ics"),
                      IcsFixture::calendar(IcsFixture::todo("good", "Good") + IcsFixture::component("VTODO", {"SUMMARY:No UID"})));

    auto store = makeStore();
    // Reading twice, then after reset, must not repeat the messages: each file version is logged
    // once, and reset does not forget that.
    const QList<Store::Reminder> first = store->reminders({});
    store->reminders({});
    store->reset();
    store->reminders({});
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(0).identifier, QStringLiteral("good"));
    QCOMPARE(first.at(1).identifier, QString()); // readable, but it cannot be addressed
    // The messages come in file-name order, bare.ics before broken.ics.
    QCOMPARE(m_log, (QStringList{QStringLiteral("Calendars: skipped list/bare.ics — not an iCalendar file"),
                                 QStringLiteral("Calendars: skipped list/broken.ics — not an iCalendar file")}));
}

void IcalCalendarStoreTest::aBrokenFileLogsOncePerVersion()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    auto store = makeStore();
    // Each version of the file is read twice, so a second read of the same version must add no log
    // line.
    const auto write = [&](const QByteArray &text) {
        fixture.writeFile(QStringLiteral("list"), QStringLiteral("broken.ics"), text);
        store->reminders({});
        store->reminders({});
    };

    write("this is not a calendar\n");
    write("still not a calendar, longer\n");
    // Identical bytes written again still count as a new version and log again, so the check is
    // not based on the content.
    write("this is not a calendar\n"); // back to the first version: a new rewrite all the same
    QVERIFY(QFile::remove(m_root + QStringLiteral("/list/broken.ics")));
    // The read while the file is missing logs nothing. Recreating the file afterwards counts as a
    // new version.
    store->reminders({});
    write("this is not a calendar\n");

    const QString line = QStringLiteral("Calendars: skipped list/broken.ics — not an iCalendar file");
    // One line each for the three rewrites and the recreated file: four in all, none from the
    // second reads or the read while the file was missing.
    QCOMPARE(m_log, (QStringList{line, line, line, line}));
}

void IcalCalendarStoreTest::duplicateUidsKeepTheFirst()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("reminders"));
    fixture.addFolder(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("reminders"));
    // The two folders hold the same UID. Folder "a" is read first, so its item wins.
    fixture.writeFile(QStringLiteral("a"), QStringLiteral("1.ics"), IcsFixture::calendar(IcsFixture::todo("same", "First")));
    fixture.writeFile(QStringLiteral("b"), QStringLiteral("1.ics"), IcsFixture::calendar(IcsFixture::todo("same", "Second")));

    auto store = makeStore();
    const QList<Store::Reminder> all = store->reminders({});
    // Only one item is listed under a shared UID, never both.
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().title, std::optional<QString>(QStringLiteral("First")));
    QCOMPARE(store->reminder(QStringLiteral("same"))->calendarIdentifier, QStringLiteral("a"));
    // The log names the dropped copy first, then the one kept.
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
    // A single event in March, outside the window, so every event returned must be the stand-up.
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("once.ics"),
                      IcsFixture::calendar(IcsFixture::event(
                          "once", "Dentist", {QStringLiteral("DTSTART:20260301T090000Z"), QStringLiteral("DURATION:PT1H")})));

    auto store = makeStore();
    // The window runs from 10 January to 3 February. Mondays 12 January, 26 January (moved) and 2
    // February fall inside; 5 January is before it and 19 January is excluded.
    const QDateTime from(QDate(2026, 1, 10), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2026, 2, 3), QTime(0, 0), QTimeZone::utc());
    QList<QPair<QString, QDateTime>> seen;
    for (const Store::Event &event : store->events(from, to, {})) {
        QCOMPARE(event.identifier, QStringLiteral("standup"));
        // The moved occurrence still reports recurrence rules, being part of the series.
        QVERIFY(event.hasRecurrenceRules);
        // Every occurrence, the moved one included, lasts the 15 minutes its own DTSTART and DTEND
        // give.
        QCOMPARE(event.start.secsTo(event.end), 15 * 60);
        seen.append({event.title.value_or(QString()), event.start.toUTC()});
    }
    const auto at = [](int day, int hour) { return QDateTime(QDate(2026, 1, day), QTime(hour, 0), QTimeZone::utc()); };
    QCOMPARE(seen, (QList<QPair<QString, QDateTime>>{{QStringLiteral("Stand-up"), at(12, 9)},
                                                     {QStringLiteral("Stand-up (late)"), at(26, 11)},
                                                     {QStringLiteral("Stand-up"), QDateTime(QDate(2026, 2, 2), QTime(9, 0), QTimeZone::utc())}}));
}

void IcalCalendarStoreTest::repeatRulesJoinAsOneSet()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    // Two rules that both give every Monday, and a counted daily rule that
    // starts in 1900 and so is walked through some 46,000 earlier days.
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("twice.ics"),
                      IcsFixture::calendar(IcsFixture::event(
                          "twice", "Review",
                          {QStringLiteral("DTSTART:20260105T090000Z"), QStringLiteral("DTEND:20260105T100000Z"),
                           QStringLiteral("RRULE:FREQ=WEEKLY"), QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO")})));
    // Counted from 1 January 1900, the daily rule has to be walked through all earlier days before
    // any reach the window.
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("old.ics"),
                      IcsFixture::calendar(IcsFixture::event(
                          "old", "Old",
                          {QStringLiteral("DTSTART:19000101T120000Z"), QStringLiteral("DTEND:19000101T121000Z"),
                           QStringLiteral("RRULE:FREQ=DAILY;COUNT=46035")})));

    auto store = makeStore();
    const QDateTime from(QDate(2026, 1, 10), QTime(0, 0), QTimeZone::utc());
    // The window runs from 10 to 24 January, which holds the Mondays 12 and 19 January.
    const QDateTime to(QDate(2026, 1, 24), QTime(0, 0), QTimeZone::utc());
    QStringList seen;
    for (const Store::Event &event : store->events(from, to, {}))
        seen.append(event.identifier + event.start.toUTC().toString(u" dd HH"_s));
    // The 46,035th day from 1 January 1900 is 14 January 2026.
    const QDate last = QDate(1900, 1, 1).addDays(46034);
    QCOMPARE(last, QDate(2026, 1, 14));
    QStringList expected;
    // Daily "old" entries run from the window start to the rule's last day, 10 to 14 January: five
    // entries.
    for (QDate day(2026, 1, 10); day <= last && day < to.date(); day = day.addDays(1))
        expected.append(u"old "_s + day.toString(u"dd"_s) + u" 12"_s);
    // Each Monday appears once, though both rules produce it: the rules form one set, not a sum.
    expected << u"twice 12 09"_s << u"twice 19 09"_s;
    // Both lists are sorted because only the set of occurrences is checked, not their order across
    // files.
    seen.sort();
    expected.sort();
    QCOMPARE(seen, expected);
}

// A century-long event repeated daily overlaps any window some 36,000
// times; one file keeps at most 10,000 occurrences.
void IcalCalendarStoreTest::overlappingRepeatsAreBounded()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    fixture.writeFile(QStringLiteral("cal"), QStringLiteral("long.ics"),
                      IcsFixture::calendar(IcsFixture::event(
                          "long", "Century",
                          {QStringLiteral("DTSTART;VALUE=DATE:19260101"), QStringLiteral("DTEND;VALUE=DATE:20260101"),
                           QStringLiteral("RRULE:FREQ=DAILY")})));
    auto store = makeStore();
    const QDateTime from(QDate(2026, 1, 10), QTime(0, 0), QTimeZone::utc());
    // The cap is reached exactly: 10,000 occurrences, not the tens of thousands that overlap the
    // week.
    QCOMPARE(store->events(from, from.addDays(7), {}).size(), 10000);
    // Cutting the series short is logged once, naming the file.
    QCOMPARE(m_log, QStringList{u"Calendars: cal/long.ics — repeating events cut short (too many occurrences)"_s});
}

void IcalCalendarStoreTest::repeatsKeepLocalTimeAcrossDaylightSaving_data()
{
    // A zone the system knows, and one only the file defines (as mail
    // programs write Windows zone names).
    QTest::addColumn<QString>("zone");
    QTest::newRow("system zone") << QStringLiteral("Europe/Berlin");
    // The second zone name is known only from the VTIMEZONE written into the file, so the same
    // answers must come from the file's rules alone.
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
    // EU rules, whatever the TZID is called: +0100 in winter, +0200 from the last Sunday of March
    // (29 March 2026) to the last Sunday of October.
    const QByteArray berlin =
        "BEGIN:VTIMEZONE\r\nTZID:" + zone.toUtf8() + "\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // Builds "PROPERTY;TZID=zone:time" lines, so every local time names the zone under test.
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
    // The window starts 20 March, so 16 March is left out. 6 April is excluded, and 13 April is
    // replaced by its moved copy.
    const QDateTime from(QDate(2026, 3, 20), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2026, 5, 1), QTime(0, 0), QTimeZone::utc());
    QList<QPair<QString, QDateTime>> seen;
    for (const Store::Event &event : store->events(from, to, {}))
        seen.append({event.title.value_or(QString()), event.start.toUTC()});
    const auto utc = [](int month, int day, int hour) {
        return QDateTime(QDate(2026, month, day), QTime(hour, 0), QTimeZone::utc());
    };
    // 23 March 09:00 at +0100 is 08:00 UTC. After the change, 09:00 at +0200 is 07:00 UTC. The
    // moved 11:00 is 09:00 UTC.
    QCOMPARE(seen, (QList<QPair<QString, QDateTime>>{{QStringLiteral("Weekly"), utc(3, 23, 8)},
                                                     {QStringLiteral("Weekly"), utc(3, 30, 7)},
                                                     {QStringLiteral("Weekly (moved)"), utc(4, 13, 9)},
                                                     {QStringLiteral("Weekly"), utc(4, 20, 7)}}));
}

void IcalCalendarStoreTest::eventLengthsAndAllDay()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    // A date-only start with no end or duration, and a timed start with only a duration.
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
    // A date-only event with no end lasts one whole day, shown here as UTC midnight to midnight.
    QCOMPARE(events.at(0).end, QDateTime(QDate(2026, 1, 17), QTime(0, 0), QTimeZone::utc()));
    // 10:00 in Berlin in January, at +0100, is 09:00 UTC. The length comes from DURATION, 90
    // minutes.
    QCOMPARE(events.at(1).start.toUTC(), QDateTime(QDate(2026, 1, 16), QTime(9, 0), QTimeZone::utc()));
    QCOMPARE(events.at(1).start.secsTo(events.at(1).end), 90 * 60);
}

void IcalCalendarStoreTest::newItemsCarryTheRequiredProperties()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.addFolder(QStringLiteral("cal"), QStringLiteral("Cal"), QStringLiteral("events"));
    auto store = makeStore();

    // A due with hour and minute but no zone is floating.
    Store::NewReminder reminder{QStringLiteral("list"), QStringLiteral("Pay rent"), QStringLiteral("By transfer"),
                                Store::DueDate{QDate(2026, 1, 20), 14, 37, {}}};
    // addReminder returns the new UID on success. The file is named after it.
    const auto added = store->addReminder(reminder);
    QVERIFY(added.ok());
    const QString uid = added.value();
    const QByteArray text = fixture.readFile(QStringLiteral("list"), uid + QStringLiteral(".ics"));
    // Required properties are present, stamps come from the test clock, and a floating due is
    // written without 'Z' and ends in CRLF.
    for (const char *expected : {"VERSION:2.0", "PRODID:", "DTSTAMP:20260115T120000Z", "CREATED:20260115T120000Z",
                                 "DUE:20260120T143700\r\n", "SUMMARY:Pay rent", "DESCRIPTION:By transfer"})
        QVERIFY2(text.contains(expected), expected);
    QVERIFY(text.contains("UID:" + uid.toUtf8()));
    // Read back, the due equals what was written, floating included.
    QCOMPARE(store->reminder(uid)->due, reminder.due);

    reminder.due = Store::DueDate{QDate(2026, 1, 21), std::nullopt, std::nullopt, {}};
    const QString dateOnly = store->addReminder(reminder).value();
    // A date-only due is written with VALUE=DATE.
    QVERIFY(fixture.readFile(QStringLiteral("list"), dateOnly + QStringLiteral(".ics")).contains("DUE;VALUE=DATE:20260121\r\n"));

    // Items go only where their kind belongs.
    reminder.calendarIdentifier = QStringLiteral("cal");
    // "cal" is marked for events only, so a reminder is refused there.
    QVERIFY(!store->addReminder(reminder).ok());
    const Store::NewEvent event{QStringLiteral("cal"), QStringLiteral("Lunch"), std::nullopt,
                                QDateTime(QDate(2026, 1, 16), QTime(12, 0), QTimeZone::utc()),
                                QDateTime(QDate(2026, 1, 16), QTime(13, 0), QTimeZone::utc())};
    const QString eventUid = store->addEvent(event).value();
    const QByteArray eventText = fixture.readFile(QStringLiteral("cal"), eventUid + QStringLiteral(".ics"));
    // UTC times are written with 'Z'.
    QVERIFY(eventText.contains("DTSTART:20260116T120000Z"));
    QVERIFY(eventText.contains("DTEND:20260116T130000Z"));
    QVERIFY(eventText.contains("CREATED:"));
}

void IcalCalendarStoreTest::updatesKeepEverythingUntouched()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    // This zone has only a STANDARD part at +0100, but its TZID is a system zone.
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const QByteArray alarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    QByteArray todo = IcsFixture::todo(QStringLiteral("keep"), QStringLiteral("Keep me"),
                                       {QStringLiteral("DUE;TZID=Europe/Berlin:20260120T093000"),
                                        QStringLiteral("X-APPLE-SORT-ORDER:42"), QStringLiteral("CATEGORIES:Home")});
    // Inserts the alarm before the first to-do's END:VTODO, so it nests inside that task.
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
    // updateReminder returns nothing on success and an error value on failure.
    QVERIFY(!store->updateReminder(QStringLiteral("keep"), change));
    QByteArray text = fixture.readFile(QStringLiteral("list"), QStringLiteral("keep.ics"));
    // Everything unrelated survives: the zone, the alarm, unknown properties, the untouched due
    // and the neighbouring task. Only status, completion time and priority are added.
    for (const char *kept : {"BEGIN:VTIMEZONE", "BEGIN:VALARM", "TRIGGER:-PT15M", "X-APPLE-SORT-ORDER:42",
                             "CATEGORIES:Home", "DUE;TZID=Europe/Berlin:20260120T093000", "UID:other", "SUMMARY:Neighbour",
                             "STATUS:COMPLETED", "COMPLETED:20260115T120000Z", "PRIORITY:5"})
        QVERIFY2(text.contains(kept), kept);
    QVERIFY(store->reminder(QStringLiteral("keep"))->completed);

    change = {};
    change.completed = false;
    // Reopening and moving the due to a floating time in one change.
    change.due = Store::DueDate{QDate(2026, 1, 22), 9, 30, {}};
    QVERIFY(!store->updateReminder(QStringLiteral("keep"), change));
    text = fixture.readFile(QStringLiteral("list"), QStringLiteral("keep.ics"));
    QVERIFY(text.contains("BEGIN:VALARM"));
    QVERIFY(text.contains("X-APPLE-SORT-ORDER:42"));
    // The new floating due replaces the zoned one, without 'Z'.
    QVERIFY(text.contains("DUE:20260122T093000\r\n"));
    // This also rules out a leftover "STATUS:COMPLETED": that line has no ':' after "COMPLETED".
    // Only a COMPLETED property line would match.
    QVERIFY(!text.contains("COMPLETED:"));
    const std::optional<Store::Reminder> reopened = store->reminder(QStringLiteral("keep"));
    QVERIFY(!reopened->completed);
    QVERIFY(!reopened->completionDate);
    QCOMPARE(store->reminder(QStringLiteral("other"))->title, std::optional<QString>(QStringLiteral("Neighbour")));
    // An unknown UID is an error, not a silent success.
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
    // A rewrite with a different size is read afresh on the next lookup.
    QCOMPARE(store->reminder(QStringLiteral("a"))->title, std::optional<QString>(QStringLiteral("After, longer")));
    // Rewritten in place at once with the same size: file times may not have
    // moved, but a file this fresh is never taken from the cache.
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "After, longes")));
    // Same length as the previous text, so size alone cannot show the change. The store must not
    // trust its cache for a file this recent.
    QCOMPARE(store->reminder(QStringLiteral("a"))->title, std::optional<QString>(QStringLiteral("After, longes")));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("b.ics"), IcsFixture::calendar(IcsFixture::todo("b", "New")));
    // A new file in a known folder is picked up without reset.
    QCOMPARE(store->reminders({}).size(), 2);
    QFile::remove(fixture.folderPath(QStringLiteral("list")) + QStringLiteral("/a.ics"));
    // A removed file's items disappear from the cache.
    QCOMPARE(store->reminders({}).size(), 1);
    store->reset();
    // After reset the store reads again and finds the same single item.
    QCOMPARE(store->reminders({}).size(), 1);
}

// While one thread reads a folder, another lists the calendars: the list
// comes without waiting for that read to end.
void IcalCalendarStoreTest::aReaderIsNotHeldByAFolderRead()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(u"work"_s, u"Work"_s, u"events"_s);
    fixture.writeFile(u"work"_s, u"a.ics"_s,
                      IcsFixture::calendar(IcsFixture::event(u"a"_s, u"Review"_s,
                                                             {u"DTSTART:20260302T090000Z"_s, u"DTEND:20260302T100000Z"_s})));
    // reading is released when the worker is paused inside the folder read, and carryOn lets it go
    // on.
    QSemaphore reading;
    QSemaphore carryOn;
    // Names the one thread the zone hook should pause. Other threads, including the main one, pass
    // straight through.
    std::atomic<QThread *> pauseIn = nullptr;
    IcalCalendarStore::Hooks hooks;
    // A fixed clock, since this store is built here rather than through makeStore.
    hooks.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()); };
    // The folder read asks for the zone first: the worker stops there.
    hooks.timeZone = [&] {
        if (QThread::currentThread() == pauseIn.load()) {
            // Cleared before signalling, so the worker pauses only once, even if the zone is asked
            // for again.
            pauseIn = nullptr;
            reading.release();
            carryOn.acquire();
        }
        return QTimeZone::utc();
    };
    // Logging is dropped: this test checks only timing and results.
    hooks.log = [](const QString &) {};
    IcalCalendarStore store(m_root, hooks);
    // Listing calendars first settles the folder kinds on the main thread. The pause hook is not
    // armed yet, so nothing stops here.
    QCOMPARE(store.calendars(Store::EntityType::Event).size(), 1); // kinds known

    QList<Store::Event> events;
    QList<Store::Calendar> listed;
    QSemaphore listDone;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        events = store.events(QDateTime(QDate(2026, 3, 1), QTime(), QTimeZone::utc()),
                              QDateTime(QDate(2026, 4, 1), QTime(), QTimeZone::utc()), {});
    }));
    std::unique_ptr<QThread> reader(QThread::create([&] {
        listed = store.calendars(Store::EntityType::Event);
        listDone.release();
    }));
    // Whatever the outcome, both threads end before the test does.
    const auto finish = qScopeGuard([&] {
        carryOn.release();
        worker->wait();
        reader->wait();
    });
    // Armed before start, so the worker's first zone request is the one that pauses.
    pauseIn = worker.get();
    worker->start();
    // Waits up to ten seconds for the worker to reach the pause inside its folder read.
    QVERIFY(reading.tryAcquire(1, 10000));
    reader->start();
    // Bounded only so that a store holding its lock fails instead of hanging.
    QVERIFY(listDone.tryAcquire(1, 10000));
    // The calendar list comes back while the folder read is still held up.
    QCOMPARE(listed.size(), 1);
    // The later release in the scope guard only adds an unused permit, which is harmless.
    carryOn.release();
    worker->wait();
    // The paused read still completes normally once released and finds the 2 March event.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().title, u"Review"_s);
}

void IcalCalendarStoreTest::editRefusesTangledNesting()
{
    // An END that closes the wrong component: libical still reads the item,
    // but an edit placed by line could land in the component it nests.
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("tasks"), QStringLiteral("Tasks"), QStringLiteral("reminders"));
    QByteArray todo = IcsFixture::todo(QStringLiteral("tangled"), QStringLiteral("Tangled"));
    // The inner BEGIN:VTODO is closed by END:VALARM, so the outer task's END no longer matches its
    // BEGIN by line.
    todo.insert(todo.lastIndexOf("END:VTODO"), "BEGIN:VTODO\r\nSUMMARY:Inner\r\nEND:VALARM\r\n");
    const QByteArray file = IcsFixture::calendar(todo);
    fixture.writeFile(QStringLiteral("tasks"), QStringLiteral("tangled.ics"), file);

    auto store = makeStore();
    // Reading still works and gives the outer title.
    QCOMPARE(store->reminder(QStringLiteral("tangled"))->title, std::optional<QString>(QStringLiteral("Tangled")));
    // The edit returns an error. The third field of ReminderChange is priority (see
    // aSequenceThatIsNoNumberStays), and the first is completed.
    QVERIFY(store->updateReminder(QStringLiteral("tangled"), Store::ReminderChange{true, std::nullopt, std::nullopt}));
    // On refusal the file is left byte for byte as it was.
    QCOMPARE(fixture.readFile(QStringLiteral("tasks"), QStringLiteral("tangled.ics")), file);
    QVERIFY(!store->reminder(QStringLiteral("tangled"))->completed);
}

void IcalCalendarStoreTest::editsKeepEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<Store::ReminderChange>("change");
    // Each listed line must appear in the file, followed by the file's own line ending.
    QTest::addColumn<QByteArrayList>("written"); // lines of the task after the edit
    // Each name must not start any line of the edited task.
    QTest::addColumn<QByteArrayList>("dropped"); // names it no longer has

    // Sample task files in the shapes other programs write, loaded by name through the fixture.
    const QByteArray todoman = IcsFixture::peerFile(QStringLiteral("todoman-task.ics"));
    const QByteArray thunderbird = IcsFixture::peerFile(QStringLiteral("thunderbird-task.ics"));
    const QByteArray apple = IcsFixture::peerFile(QStringLiteral("apple-reminder.ics"));
    const QString todomanUid = QStringLiteral("5b0d4bd1a3f44a3c8bd1d5e8c2f0a1b2@todoman");
    const QString thunderbirdUid = QStringLiteral("0e7c6a52-9d1b-4f3e-8a2c-5b4d3e2f1a09");
    const QString appleUid = QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
    const auto completed = [](bool done) { Store::ReminderChange change; change.completed = done; return change; };
    const auto priority = [](int value) { Store::ReminderChange change; change.priority = value; return change; };
    // With an hour the minute is always 30, so hour 14 gives 14:30. Without one the due is
    // date-only.
    const auto due = [](QDate day, std::optional<int> hour, QTimeZone zone = {}) {
        Store::ReminderChange change;
        change.due = Store::DueDate{day, hour, hour ? std::optional(30) : std::nullopt, zone};
        return change;
    };
    // Stamps at the test clock's time. They are checked only in the rows that list them.
    const QByteArrayList stamps{"DTSTAMP:20260115T120000Z", "LAST-MODIFIED:20260115T120000Z"};

    // Completing writes a status, a completion time and a full percentage.
    QTest::newRow("todoman: complete") << todoman << todomanUid << completed(true)
                                       << stamps + QByteArrayList{"STATUS:COMPLETED", "COMPLETED:20260115T120000Z", "PERCENT-COMPLETE:100"}
                                       << QByteArrayList{};
    QTest::newRow("todoman: re-prioritise") << todoman << todomanUid << priority(1) << stamps + QByteArrayList{"PRIORITY:1"}
                                            << QByteArrayList{};
    // A UTC due is written with 'Z'.
    QTest::newRow("todoman: reschedule") << todoman << todomanUid << due({2026, 1, 22}, 14, QTimeZone::utc())
                                         << stamps + QByteArrayList{"DUE:20260122T143000Z"} << QByteArrayList{};
    // Done and reopened: the percentage follows the status either way.
    QTest::newRow("thunderbird: complete") << thunderbird << thunderbirdUid << completed(true)
                                           << QByteArrayList{"STATUS:COMPLETED", "PERCENT-COMPLETE:100"} << QByteArrayList{};
    // A due after the task's start leaves the start as it was.
    QTest::newRow("thunderbird: reschedule") << thunderbird << thunderbirdUid
                                             << due({2026, 1, 23}, 15, QTimeZone("Europe/Berlin"))
                                             << QByteArrayList{"DUE;TZID=Europe/Berlin:20260123T153000",
                                                               "DTSTART;TZID=Europe/Berlin:20260119T090000"}
                                             << QByteArrayList{};
    // A due may not come before the start: the start moves with it, or goes.
    QTest::newRow("thunderbird: due before the start")
        << thunderbird << thunderbirdUid << due({2026, 1, 17}, 15, QTimeZone("Europe/Berlin"))
        << QByteArrayList{"DUE;TZID=Europe/Berlin:20260117T153000", "DTSTART;TZID=Europe/Berlin:20260116T090000"}
        << QByteArrayList{};
    // A date-only start after a date-only due is not moved: it is dropped, per the "dropped"
    // column.
    QTest::newRow("a first due before the start")
        << IcsFixture::calendar(IcsFixture::todo(QStringLiteral("s"), QStringLiteral("S"), {QStringLiteral("DTSTART;VALUE=DATE:20260125")}))
        << QStringLiteral("s") << due({2026, 1, 20}, std::nullopt) << QByteArrayList{"DUE;VALUE=DATE:20260120"}
        << QByteArrayList{"DTSTART"};
    // In this file completing removes PERCENT-COMPLETE rather than writing 100.
    QTest::newRow("apple: complete") << apple << appleUid << completed(true) << QByteArrayList{"STATUS:COMPLETED"}
                                     << QByteArrayList{"PERCENT-COMPLETE"};
    QTest::newRow("apple: reschedule date-only") << apple << appleUid << due({2026, 2, 1}, std::nullopt)
                                                 << QByteArrayList{"DUE;VALUE=DATE:20260201"} << QByteArrayList{};
    // Bare line feeds, a folded UID, lower-case names and a property after
    // the alarm, as hand-edited files have them.
    QTest::newRow("hand-edited: complete")
        << QByteArray("begin:vcalendar\nversion:2.0\nprodid:hand\nbegin:vtodo\nuid:hand-\n edited\nsummary:By hand\n"
                      "status:needs-action\nbegin:valarm\naction:display\ntrigger:-PT5M\nend:valarm\nx-note:after\n"
                      "end:vtodo\nend:vcalendar\n")
        << QStringLiteral("hand-edited") << completed(true) << QByteArrayList{"STATUS:COMPLETED", "COMPLETED:20260115T120000Z"}
        << QByteArrayList{"status:needs-action"};
    // The first of two UID lines names the item, for the reader and the edit alike.
    QTest::newRow("two UID lines: complete")
        << IcsFixture::calendar(IcsFixture::todo(QStringLiteral("first-uid"), QStringLiteral("Two UIDs"),
                                                 {QStringLiteral("UID:second-uid")}))
        << QStringLiteral("first-uid") << completed(true) << QByteArrayList{"STATUS:COMPLETED"} << QByteArrayList{};
    // The first to-do's UID lines are "UID" with no colon, "UID:" with an empty value, then
    // "UID:real-uid". The empty ones are passed over, so both to-dos carry real-uid. The reader
    // and the edit must then pick the same one (checked in the test).
    QTest::newRow("UID lines without a value: complete")
        << IcsFixture::calendar(IcsFixture::component("VTODO", {QStringLiteral("UID"), QStringLiteral("UID:"),
                                                                QStringLiteral("UID:real-uid"),
                                                                QStringLiteral("SUMMARY:After a bare UID")})
                                + IcsFixture::todo(QStringLiteral("real-uid"), QStringLiteral("Same UID, later")))
        << QStringLiteral("real-uid") << completed(true) << QByteArrayList{"STATUS:COMPLETED"} << QByteArrayList{};
    // A zone the file has no name for is written in UTC.
    QTest::newRow("apple: due in an unnamed zone") << apple << appleUid << due({2026, 2, 1}, 9, QTimeZone("Asia/Tokyo"))
                                                   << QByteArrayList{"DUE:20260201T003000Z"} << QByteArrayList{};
}

void IcalCalendarStoreTest::editsKeepEveryOtherLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, uid);
    QFETCH(Store::ReminderChange, change);
    QFETCH(QByteArrayList, written);
    QFETCH(QByteArrayList, dropped);

    IcsFixture fixture(m_root);
    // No kind file. The folder's kind comes from its contents, which here hold a to-do.
    fixture.addFolder(QStringLiteral("tasks"), QStringLiteral("Tasks"));
    fixture.writeFile(QStringLiteral("tasks"), QStringLiteral("task.ics"), file);
    auto store = makeStore();
    // nullopt means the edit succeeded.
    QCOMPARE(store->updateReminder(uid, change), std::nullopt);
    QByteArray text = fixture.readFile(QStringLiteral("tasks"), QStringLiteral("task.ics"));
    // Outside the touched properties every physical line is unchanged and in the same order.
    QCOMPARE(untouchedLines(text), untouchedLines(file));
    // Written lines must follow the file's own ending style, bare LF included.
    const QByteArray lineEnd = file.contains("\r\n") ? "\r\n" : "\n";
    for (const QByteArray &line : written)
        QVERIFY2(text.contains(line + lineEnd), line.constData());
    // Every edit is a new revision.
    const qint64 sequence = sequenceOf(file);
    // The revision goes up by exactly one from what the file held, from 0 to 1 when there was
    // none.
    QVERIFY(text.contains("SEQUENCE:" + QByteArray::number(sequence + 1) + lineEnd));
    // Only the text from the first task to its first END:VTODO is searched, so a neighbouring task
    // or later component cannot mask or fake a dropped name.
    const QByteArray task = text.mid(text.indexOf("BEGIN:VTODO"));
    for (const QByteArray &name : dropped)
        QVERIFY2(!task.left(task.indexOf("END:VTODO")).contains("\n" + name), name.constData());
    QVERIFY(store->reminder(uid));

    // Only rows that set completed go on to reopen. An unset optional means the row changed
    // something else.
    if (!change.completed)
        return;
    // The item the store lists under the UID is the one changed.
    QVERIFY(store->reminder(uid)->completed);
    // Reopened: not done, no completion, no full percentage; the rest as before.
    QCOMPARE(store->updateReminder(uid, Store::ReminderChange{false, std::nullopt, std::nullopt}), std::nullopt);
    text = fixture.readFile(QStringLiteral("tasks"), QStringLiteral("task.ics"));
    QCOMPARE(untouchedLines(text), untouchedLines(file));
    QVERIFY(text.contains("STATUS:NEEDS-ACTION" + lineEnd));
    QVERIFY(!text.contains("COMPLETED:"));
    // Both full and partial completion traces are gone.
    QVERIFY(!text.contains("PERCENT-COMPLETE:100"));
    QVERIFY(!store->reminder(uid)->completed);
    // Never the item as first written, which a sync tool comparing items
    // without their time stamps would take for no change.
    QVERIFY(text.contains("SEQUENCE:" + QByteArray::number(sequence + 2) + lineEnd));
}

void IcalCalendarStoreTest::aSequenceThatIsNoNumberStays()
{
    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("tasks"), QStringLiteral("Tasks"));
    const QByteArray file = IcsFixture::calendar(
        IcsFixture::todo(QStringLiteral("odd"), QStringLiteral("Odd"), {QStringLiteral("SEQUENCE:second")}));
    fixture.writeFile(QStringLiteral("tasks"), QStringLiteral("task.ics"), file);
    auto store = makeStore();
    // Only the priority changes. A non-numeric sequence cannot be raised, so it must neither fail
    // the edit nor gain a second SEQUENCE line.
    QCOMPARE(store->updateReminder(QStringLiteral("odd"), Store::ReminderChange{std::nullopt, std::nullopt, 2}),
             std::nullopt);
    const QByteArray text = fixture.readFile(QStringLiteral("tasks"), QStringLiteral("task.ics"));
    QVERIFY(text.contains("PRIORITY:2"));
    // Exactly one SEQUENCE line, still the original.
    QCOMPARE(text.count("SEQUENCE"), 1);
    QVERIFY(text.contains("SEQUENCE:second"));
}

void IcalCalendarStoreTest::oversizedFilesAreSkippedUnread_data()
{
    // Size in MiB, shifted by 20 bits below.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<QString>("logged");

    // One line of 16 MB: parsed, it would take minutes.
    QTest::newRow("a 16 MB line") << qint64(16) << false
                                  << QStringLiteral("Calendars: skipped list/huge.ics — too large to read (a line of 16.0 MB)");
    // Sparse: resize gives a large file without writing real content, so the skip must come from
    // size alone.
    QTest::newRow("a 65 MB file") << qint64(65) << true
                                  << QStringLiteral("Calendars: skipped list/huge.ics — too large to read (65.0 MB)");
}

void IcalCalendarStoreTest::oversizedFilesAreSkippedUnread()
{
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    QFETCH(QString, logged);

    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("a.ics"), IcsFixture::calendar(IcsFixture::todo("a", "Before")));
    fixture.writeFile(QStringLiteral("list"), QStringLiteral("z.ics"), IcsFixture::calendar(IcsFixture::todo("z", "After")));
    QFile huge(fixture.folderPath(QStringLiteral("list")) + QStringLiteral("/huge.ics"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    if (sparse) {
        // 65 << 20 bytes, read as "65.0 MB" in the expected message.
        QVERIFY(huge.resize(size << 20));
    } else {
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:huge\r\nDESCRIPTION:";
        // One DESCRIPTION line fills the rest, making the whole file 16 MiB, almost all of it a
        // single line.
        huge.write(head + QByteArray((size << 20) - head.size(), 'x'));
    }
    huge.close();

    auto store = makeStore();
    QStringList titles;
    for (const Store::Reminder &reminder : store->reminders({}))
        titles.append(reminder.title.value_or(QString()));
    // A second read must not log the skipped file again.
    store->reminders({});
    // The files around the huge one are still read, in name order.
    QCOMPARE(titles, (QStringList{QStringLiteral("Before"), QStringLiteral("After")}));
    // Exactly one line, with the reason specific to the row.
    QCOMPARE(m_log, QStringList{logged});
}

void IcalCalendarStoreTest::otherProgramsFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArrayList>("files");
    // Expected titles of reminders that are not done.
    QTest::addColumn<QStringList>("open");   // the open reminders' titles
    QTest::addColumn<QStringList>("events"); // the events' titles
    // When valid, the first open reminder's due as UTC. An invalid QDateTime skips that check.
    QTest::addColumn<QDateTime>("firstDue");
    QTest::addColumn<QStringList>("logged");

    const auto todo = [](const char *uid, const QStringList &lines = {}) {
        return IcsFixture::calendar(IcsFixture::todo(QString::fromLatin1(uid), QString::fromLatin1(uid), lines));
    };
    const QByteArray event = IcsFixture::calendar(IcsFixture::event("meeting", "meeting", {QStringLiteral("DTSTART:20260115T100000Z")}));
    const auto utc = [](int hour, int minute) { return QDateTime(QDate(2026, 1, 20), QTime(hour, minute), QTimeZone::utc()); };

    QTest::newRow("a cancelled task is not open")
        << "reminders" << QByteArrayList{todo("cancelled", {QStringLiteral("STATUS:CANCELLED")}), todo("open")}
        << QStringList{"open"} << QStringList{} << QDateTime() << QStringList{};
    QTest::newRow("a Windows zone name without a definition")
        << "reminders" << QByteArrayList{todo("windows", {QStringLiteral("DUE;TZID=W. Europe Standard Time:20260120T093000")})}
        << QStringList{"windows"} << QStringList{} << utc(8, 30) << QStringList{};
    QTest::newRow("an empty folder without a kind file is both")
        << QString() << QByteArrayList{} << QStringList{} << QStringList{} << QDateTime() << QStringList{};
    QTest::newRow("tasks beside events, no kind file")
        << QString() << QByteArrayList{event, todo("task")} << QStringList{"task"} << QStringList{"meeting"} << QDateTime()
        << QStringList{};
    QTest::newRow("tasks in a folder marked for events")
        << "events" << QByteArrayList{event, todo("task")} << QStringList{"task"} << QStringList{"meeting"} << QDateTime()
        << QStringList{};
    QTest::newRow("an event without a valid start")
        << "events" << QByteArrayList{IcsFixture::calendar(IcsFixture::event("nostart", "No start", {}))} << QStringList{}
        << QStringList{} << QDateTime()
        << QStringList{"Calendars: skipped an event without a valid start in folder/0.ics (UID nostart)"};
}

void IcalCalendarStoreTest::otherProgramsFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArrayList, files);
    QFETCH(QStringList, open);
    QFETCH(QStringList, events);
    QFETCH(QDateTime, firstDue);
    QFETCH(QStringList, logged);

    IcsFixture fixture(m_root);
    fixture.addFolder(QStringLiteral("folder"), QStringLiteral("Folder"), kind);
    // Files are named 0.ics, 1.ics and so on in row order. The expected log message depends on
    // that.
    for (qsizetype i = 0; i < files.size(); ++i)
        fixture.writeFile(QStringLiteral("folder"), QStringLiteral("%1.ics").arg(i), files.at(i));
    auto store = makeStore();

    Store::ReminderQuery incomplete;
    // Only incomplete reminders, so the cancelled one must be left out.
    incomplete.kind = Store::ReminderQuery::Kind::Incomplete;
    QStringList openTitles;
    const QList<Store::Reminder> reminders = store->reminders(incomplete);
    for (const Store::Reminder &reminder : reminders)
        openTitles.append(reminder.title.value_or(QString()));
    QCOMPARE(openTitles, open);
    QStringList eventTitles;
    // The January window holds the 15 January meeting.
    for (const Store::Event &found : store->events(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()),
                                                   QDateTime(QDate(2026, 2, 1), QTime(0, 0), QTimeZone::utc()), {}))
        eventTitles.append(found.title.value_or(QString()));
    QCOMPARE(eventTitles, events);
    // Checked only for rows with a due. Such a row holds one reminder, so first() exists.
    if (firstDue.isValid())
        QCOMPARE(reminders.first().due->toDateTime(QTimeZone::utc()), std::optional(firstDue));
    // Whatever the folder holds, it is offered for what it holds.
    const bool marked = !kind.isEmpty();
    // Offered as a list when it holds open reminders, is marked for reminders, or is unmarked and
    // holds no events.
    QCOMPARE(store->calendarHolding(QStringLiteral("folder"), Store::EntityType::Reminder).has_value(),
             !open.isEmpty() || kind == QLatin1String("reminders") || (!marked && events.isEmpty()));
    // The same rule for events: it holds events, is marked for events, or is unmarked and holds no
    // open reminders.
    QCOMPARE(store->calendarHolding(QStringLiteral("folder"), Store::EntityType::Event).has_value(),
             !events.isEmpty() || kind == QLatin1String("events") || (!marked && open.isEmpty()));
    QCOMPARE(m_log, logged);
}

VELMO_TEST_CLASS(IcalCalendarStoreTest)
#include "ical_calendar_store_test.moc"
