/*
 * Tests that the app's own records (tasks, events, category colours, the widget snapshot and the
 * commitment and waiting-on ledger rows) read from and write to JSON as the shown checks expect.
 * Each record is built from a literal row or struct and encoded with toJson. It is then decoded
 * with fromJson or a row factory, and the key set, individual values or a full round trip are
 * compared. Decoding failures come back as a Result whose error text is "key: message". The
 * calendar checks set the test clock's time zone first, because CalEvent resolves days in that
 * zone.
 */
#include "records/calendar/cal_event.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/widget_snapshot.h"
#include "records/review/category.h"
#include "records/tasks/commitment.h"
#include "records/tasks/velmo_task.h"
#include "records/tasks/waiting_on.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

using namespace velmo;

class OwnRecordsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void taskRowWithEveryOptionalNull();
    void taskRowFails_data();
    void taskRowFails();
    void insertsWriteOnlyWhatTheyHold();
    void calendarEntryOfAnOwnEvent();
    void calendarEntryMinutes_data();
    void calendarEntryMinutes();
    void categoryColours_data();
    void categoryColours();
    void builtInCategoriesHaveSystemColours();
    void snapshotRoundTripsAsReferenceSeconds();
    void snapshotFails_data();
    void snapshotFails();
    void ledgerRows();
};

namespace {

// Upper-case form of the user UUID; the encoders write UUIDs in this form, so written user_id
// values compare equal to this text.
const QString userText = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
const QUuid user = QUuid::fromString(userText);

// A valid task row in which every optional column is JSON null; failure rows are made by removing
// or replacing one key of it.
QJsonObject taskRow()
{
    return QJsonObject{
        {"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"user_id", userText},
        {"title", "Pay rent"},
        {"due_date", QJsonValue::Null},
        {"due_time", QJsonValue::Null},
        {"notes", QJsonValue::Null},
        {"completed", false},
        {"completed_at", QJsonValue::Null},
        {"source_item_id", QJsonValue::Null},
        {"created_at", "2026-01-15T09:00:00+00:00"},
        {"sort_index", QJsonValue::Null},
        {"priority", QJsonValue::Null},
    };
}

// Sorting makes the key comparisons independent of the order QJsonObject::keys returns.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// updatedAt carries 125 milliseconds so the round trip shows fractional seconds survive the
// reference-seconds coding.
WidgetSnapshot snapshot()
{
    return WidgetSnapshot{.greeting = "Good morning, Ada",
                          .weatherLine = "Brooklyn, NY · Partly cloudy",
                          .weatherSymbol = "cloud.fill",
                          .temperature = "35°",
                          .reviewCount = 4,
                          .plate = {"Pay rent", "Call the dentist"},
                          .velmoSummary = "Good morning — Thursday, January 15, 2026",
                          .updatedAt = QDateTime(QDate(2026, 1, 15), QTime(11, 59, 30, 125), QTimeZone::utc())};
}

} // namespace

void OwnRecordsTest::taskRowWithEveryOptionalNull()
{
    const std::optional<VelmoTask> task = VelmoTask::fromJson(taskRow()).toOptional();
    QVERIFY(task);
    QCOMPARE(task->dueDate, std::nullopt);
    QCOMPARE(task->completedAt, std::nullopt);
    QCOMPARE(task->sourceItemId, std::nullopt);
    QCOMPARE(task->sortIndex, std::nullopt);
    QCOMPARE(task->priority, std::nullopt);
    // Null optionals are left out on write rather than written as null, so only the five
    // always-present keys remain; due_time and notes also vanish.
    QCOMPARE(sortedKeys(task->toJson()), QStringList({"completed", "created_at", "id", "title", "user_id"}));

    VelmoTask reordered = *task;
    reordered.sortIndex = 3;
    // sortIndex takes part in equality, so changing only it makes the copies differ.
    QVERIFY(reordered != *task);
    reordered.sourceItemId = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    // The UUID was given in lower case, yet toJson writes it in upper case without braces.
    QCOMPARE(reordered.toJson().value("source_item_id").toString(),
             QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    // With sortIndex and sourceItemId now set, a write then read gives back an equal task.
    QCOMPARE(VelmoTask::fromJson(reordered.toJson()).toOptional(), std::optional(reordered));
}

void OwnRecordsTest::taskRowFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined removes the key
    QTest::addColumn<QString>("error");

    // Undefined means the key is absent, and the error names the key; a required key that is
    // missing reports "missing", not a type error.
    QTest::newRow("no completed") << "completed" << QJsonValue(QJsonValue::Undefined) << "completed: missing";
    QTest::newRow("no created_at") << "created_at" << QJsonValue(QJsonValue::Undefined) << "created_at: missing";
    // A number held as text is rejected rather than converted, so "2" fails where 2 would pass.
    QTest::newRow("sort index as text") << "sort_index" << QJsonValue("2") << "sort_index: expected a whole number";
    QTest::newRow("source item not a UUID") << "source_item_id" << QJsonValue("item-1")
                                            << "source_item_id: expected a UUID text";
}

void OwnRecordsTest::taskRowFails()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    QJsonObject row = taskRow();
    // Undefined cannot be stored in a QJsonObject, so it stands for removing the key; any other
    // value overwrites it.
    if (value.isUndefined())
        row.remove(key);
    else
        row.insert(key, value);
    const Result<VelmoTask, QString> task = VelmoTask::fromJson(row, DateCoding::backendTimestamp);
    QVERIFY(!task);
    QCOMPARE(task.error(), error);
}

void OwnRecordsTest::insertsWriteOnlyWhatTheyHold()
{
    const VelmoTaskInsert task{.userId = user, .title = "Pay rent"};
    // The insert holds no id or created_at, and toJson writes only the fields that were set.
    QCOMPARE(sortedKeys(task.toJson()), QStringList({"title", "user_id"}));

    VelmoEventInsert event{.userId = user, .title = "Dinner"};
    event.startDate = QStringLiteral("2026-01-16");
    event.startTime = QStringLiteral("19:00");
    QCOMPARE(sortedKeys(event.toJson()), QStringList({"start_date", "start_time", "title", "user_id"}));

    const QJsonObject eventRow{{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                               {"user_id", userText},
                               {"title", "Dinner"},
                               {"end_date", QJsonValue::Null},
                               {"created_at", "2026-01-15T09:00:00Z"}};
    const std::optional<VelmoEvent> read = VelmoEvent::fromJson(eventRow).toOptional();
    QVERIFY(read);
    QCOMPARE(read->endDate, std::nullopt);
    QCOMPARE(VelmoEvent::fromJson(read->toJson()).toOptional(), read);
}

void OwnRecordsTest::calendarEntryOfAnOwnEvent()
{
    const QTimeZone auckland("Pacific/Auckland");
    // CalEvent turns date text into the start of that day in the clock's zone, so the zone must be
    // set before any entry is built.
    clock().setTimeZone(auckland);

    VelmoEvent event{.id = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
                     .userId = user,
                     .title = "Dinner",
                     .startDate = "2026-03-10",
                     .startTime = "19:00",
                     .notes = "Bring wine"};
    const CalEvent entry = CalEvent::fromVelmoEvent(event);
    // The entry id is the event UUID as upper-case text without braces.
    QCOMPARE(entry.id, QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    // The day is midnight of the given date in Auckland, not in UTC.
    QCOMPARE(entry.day, QDate(2026, 3, 10).startOfDay(auckland));
    QCOMPARE(entry.timeLabel, std::optional(QStringLiteral("19:00")));
    QCOMPARE(entry.notes, event.notes);
    QVERIFY(entry.isVelmo);
    // An own event carries no colour of its own, so colorHex stays empty.
    QCOMPARE(entry.colorHex, std::nullopt);

    // Noon UTC on the 15th is already the 16th in Auckland.
    event.startDate.reset();
    QCOMPARE(CalEvent::fromVelmoEvent(event).day, QDate(2026, 1, 16).startOfDay(auckland));
    event.startDate = QStringLiteral("next week");
    // Unreadable date text falls back to today in the clock's zone, the same as a missing date.
    QCOMPARE(CalEvent::fromVelmoEvent(event).day, QDate(2026, 1, 16).startOfDay(auckland));
    QCOMPARE(CalEvent::dayFromDateText(std::nullopt), QDate(2026, 1, 16).startOfDay(auckland));
    // A day whose midnight a clock change skips starts when the clock resumes.
    const QTimeZone saoPaulo("America/Sao_Paulo");
    clock().setTimeZone(saoPaulo);
    const QDateTime skipped = CalEvent::dayFromDateText(QStringLiteral("2018-11-04"));
    QCOMPARE(skipped.date(), QDate(2018, 11, 4));
    QCOMPARE(skipped.time(), QTime(1, 0));
    // Puts back the zone this method started with.
    clock().setTimeZone(auckland);

    CalEvent coloured = entry;
    coloured.colorHex = QStringLiteral("#FF9500");
    QVERIFY(coloured != entry);
    // A copy hashes the same as the original, as the QSet and QHash use of CalEvent relies on.
    QCOMPARE(qHash(CalEvent(entry)), qHash(entry));
}

void OwnRecordsTest::calendarEntryMinutes_data()
{
    QTest::addColumn<std::optional<QString>>("startTime");
    QTest::addColumn<std::optional<qint64>>("minutes");

    // Minutes count from midnight: 15 × 60 + 30 = 930.
    QTest::newRow("15:30") << std::optional<QString>("15:30") << std::optional<qint64>(930);
    QTest::newRow("00:00") << std::optional<QString>("00:00") << std::optional<qint64>(0);
    QTest::newRow("no start time") << std::optional<QString>() << std::optional<qint64>();
    QTest::newRow("empty") << std::optional<QString>("") << std::optional<qint64>();
    // Only a two-digit HH:MM is read; "9:05", an empty text and words give no minutes rather than
    // a guess.
    QTest::newRow("one-digit hour") << std::optional<QString>("9:05") << std::optional<qint64>();
    QTest::newRow("words") << std::optional<QString>("noon") << std::optional<qint64>();
}

void OwnRecordsTest::calendarEntryMinutes()
{
    QFETCH(std::optional<QString>, startTime);
    QFETCH(std::optional<qint64>, minutes);

    const VelmoEvent event{.id = QUuid::createUuid(), .userId = user, .title = "Call", .startTime = startTime};
    QCOMPARE(CalEvent::fromVelmoEvent(event).minutes, minutes);
}

void OwnRecordsTest::categoryColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("hash");
    QTest::addColumn<int>("hue"); // whole degrees

    // Each hash is the sum of character codes times powers of 31. For "AB" that is 65 × 31 + 66 =
    // 2081, and 2081 − 5 × 360 = 281 degrees. For "work", 3655441 − 10154 × 360 = 1.
    QTest::newRow("work, lower case") << "work" << qint64(3655441) << 1;
    QTest::newRow("A") << "A" << qint64(65) << 65;
    QTest::newRow("AB") << "AB" << qint64(2081) << 281;
    QTest::newRow("empty") << "" << qint64(0) << 0;
    // A long name overflows 64 bits into a negative hash, and the hue still lands in range at 270.
    QTest::newRow("wraps around") << "Personal Finance" << qint64(-4518717335581315590) << 270;
}

void OwnRecordsTest::categoryColours()
{
    QFETCH(QString, name);
    QFETCH(qint64, hash);
    QFETCH(int, hue);

    QCOMPARE(stableNameHash(name), hash);
    const QColor colour = Category::color(name);
    QCOMPARE(colour.hsvHue(), hue);
    // Only the hue varies with the name; saturation 0.55, value 0.8 and full opacity are the same
    // for every hashed colour.
    QVERIFY(qAbs(colour.hsvSaturationF() - 0.55) < 0.001);
    QVERIFY(qAbs(colour.valueF() - 0.8) < 0.001);
    QCOMPARE(colour.alphaF(), 1.0);
}

void OwnRecordsTest::builtInCategoriesHaveSystemColours()
{
    // The four built-in names bypass the hash and get fixed RGB colours.
    QCOMPARE(Category::color(u"Work"), QColor(0, 122, 255));
    QCOMPARE(Category::color(u"Personal"), QColor(52, 199, 89));
    QCOMPARE(Category::color(u"To-Do"), QColor(255, 149, 0));
    QCOMPARE(Category::color(u"Calendar"), QColor(175, 82, 222));
    // The match is on the text's content, so a name assembled at run time gets the same colour as
    // the literal.
    QCOMPARE(Category::color(u"Work"), Category::color(QStringLiteral("Wo") + QStringLiteral("rk")));
    // Names compare case-sensitively, which is also why "work" in the rows above gets a hashed hue
    // instead of the built-in blue.
    QVERIFY(Category{"Work"} != Category{"work"});
    QCOMPARE(qHash(Category{"Work"}), qHash(Category{QStringLiteral("Work")}));
}

void OwnRecordsTest::snapshotRoundTripsAsReferenceSeconds()
{
    const QJsonObject written = snapshot().toJson();
    // One key per snapshot field, all present because every field is set.
    QCOMPARE(written.size(), 8);
    // From 2001-01-01 to 2026-01-15 is 9145 days, or 790128000 s. Adding 11:59:30 (43170 s) and
    // the 125 ms gives 790171170.125.
    QCOMPARE(written.value("updatedAt").toDouble(), 790171170.125);
    QCOMPARE(written.value("plate").toArray().size(), 2);

    const std::optional<WidgetSnapshot> read = WidgetSnapshot::fromJson(written).toOptional();
    QVERIFY(read);
    QCOMPARE(read->updatedAt, snapshot().updatedAt);
    // The plate list and the temperature's degree sign survive the round trip unchanged.
    QCOMPARE(read->plate, snapshot().plate);
    QCOMPARE(read->temperature, QStringLiteral("35°"));
    QCOMPARE(read->reviewCount, 4);
}

void OwnRecordsTest::snapshotFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined removes the key
    QTest::addColumn<QString>("error");

    QTest::newRow("no plate") << "plate" << QJsonValue(QJsonValue::Undefined) << "plate: missing";
    // As with tasks, a count written as text is rejected rather than parsed.
    QTest::newRow("count as text") << "reviewCount" << QJsonValue("4") << "reviewCount: expected a whole number";
    QTest::newRow("null greeting") << "greeting" << QJsonValue(QJsonValue::Null)
                                   << "greeting: null where a value is required";
    // Under referenceSeconds an ISO text is not accepted in place of the number.
    QTest::newRow("date as text") << "updatedAt" << QJsonValue("2026-01-15T12:00:00Z")
                                  << "updatedAt: expected a date as seconds since 2001-01-01";
}

void OwnRecordsTest::snapshotFails()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    // Starts from a snapshot that decodes, so the one altered key is the only cause of failure.
    QJsonObject file = snapshot().toJson();
    if (value.isUndefined())
        file.remove(key);
    else
        file.insert(key, value);
    const Result<WidgetSnapshot, QString> snapshot = WidgetSnapshot::fromJson(file, DateCoding::referenceSeconds);
    QVERIFY(!snapshot);
    QCOMPARE(snapshot.error(), error);
}

void OwnRecordsTest::ledgerRows()
{
    const QDateTime created(QDate(2026, 1, 14), QTime(18, 0), QTimeZone::utc());
    // doneAt is left unset here, so the first row must not contain done_at.
    Commitment promise{.id = QUuid::createUuid(), .sourceGUID = "msg-1", .text = "Send Sam the deck",
                       .recipient = "Sam", .viaAI = true, .createdAt = created};
    const QJsonObject commitment = CommitmentRow::fromCommitment(promise, user).toJson();
    // The text field is written under the column name content, and viaAI as via_ai.
    QCOMPARE(sortedKeys(commitment), QStringList({"content", "created_at", "id", "recipient", "source_guid",
                                                   "user_id", "via_ai"}));
    QCOMPARE(commitment.value("content").toString(), promise.text);
    QCOMPARE(commitment.value("source_guid").toString(), QStringLiteral("msg-1"));
    QCOMPARE(commitment.value("user_id").toString(), userText);
    // Ledger timestamps are written as UTC ISO text with milliseconds and a Z suffix.
    QCOMPARE(commitment.value("created_at").toString(), QStringLiteral("2026-01-14T18:00:00.000Z"));

    promise.doneAt = created.addDays(1);
    // Once doneAt is set it appears, one day after created_at.
    QCOMPARE(CommitmentRow::fromCommitment(promise, user).toJson().value("done_at").toString(),
             QStringLiteral("2026-01-15T18:00:00.000Z"));

    const WaitingOn ask{.id = QUuid::createUuid(), .sourceGUID = "msg-2", .ask = "the signed lease",
                        .contactHandle = "+15551234567", .createdAt = created};
    const QJsonObject waiting = WaitingOnRow::fromWaitingOn(ask, user).toJson();
    QCOMPARE(sortedKeys(waiting), QStringList({"ask", "contact_handle", "created_at", "id", "source_guid", "user_id"}));
    // As with tasks, the id is written as upper-case text without braces.
    QCOMPARE(waiting.value("id").toString(), ask.id.toString(QUuid::WithoutBraces).toUpper());
}

VELMO_TEST_CLASS(OwnRecordsTest)
#include "own_records_test.moc"
