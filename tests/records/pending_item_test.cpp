/*
 * Tests that a pending review item decodes from a backend row, is written back, and survives a
 * round trip under both date codings. Decoding returns a Result whose error names the failing key;
 * decodeRecordList adds the row's index to that error, and one bad row fails the whole page.
 * toJson and the insert's toJson return an empty optional when a number cannot go into JSON. The
 * checks also cover equality and hashing across fields, and sourceLabel, which prefers a trimmed
 * sender and otherwise turns the source type into a display name.
 */
#include "records/review/pending_item.h"
#include "records/review/pending_item_insert.h"

#include "test_case.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace velmo;

class PendingItemTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void decodesAFullRowAndWritesItBack();
    void decoding_data();
    void decoding();
    void encodingLeavesEmptyOptionalsOut();
    void equalityAndHashCoverEveryField();
    void oneBadRowFailsTheWholePage();
    void minimalInsertHasFourKeys();
    void insertWritesOnlyWhatItHolds();
    void sourceLabel_data();
    void sourceLabel();
};

namespace {

// Upper-case user UUID; fullRow stores it in lower case to show that decoding accepts either case
// and writing always gives upper case.
const QString userText = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");

// Sets all 24 columns, with created_at in microseconds and a +00:00 offset to exercise timestamp
// parsing.
QJsonObject fullRow()
{
    return QJsonObject{
        {"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"user_id", userText.toLower()},
        {"source_type", "imessage"},
        {"raw_content", "Dinner Friday at 7?"},
        {"ai_summary", "Dinner on Friday"},
        {"edited_content", "Dinner with Sam"},
        {"confidence_score", 0.82},
        {"reply_worthy", true},
        {"suggested_destination", "Calendar"},
        {"status", "pending"},
        {"routed_to", "calendar"},
        {"created_at", "2026-01-15T09:30:00.123456+00:00"},
        {"actioned_at", "2026-01-15T10:00:00Z"},
        {"action_type", "calendar_event"},
        {"suggested_title", "Dinner with Sam"},
        {"suggested_date", "2026-01-16"},
        {"suggested_time", "19:00"},
        {"suggested_notes", "Bring wine"},
        {"sender", "Sam"},
        {"context", "We said we'd meet up"},
        {"source_id", "p:0/1234"},
        {"source_date", "2026-01-15T09:29:00Z"},
        {"context_summary", "Planning dinner"},
        {"group_name", "Friends"},
    };
}

// Only the five columns a row cannot decode without; raw_content is left out on purpose.
QJsonObject minimalRow()
{
    return QJsonObject{
        {"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"user_id", userText},
        {"source_type", "imessage"},
        {"status", "pending"},
        {"created_at", "2026-01-15T09:30:00Z"},
    };
}

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

void PendingItemTest::decodesAFullRowAndWritesItBack()
{
    const Result<PendingItem, QString> item = PendingItem::fromJson(fullRow(), DateCoding::backendTimestamp);
    // On failure the decoder's error text is printed, so a broken row shows which key failed.
    QVERIFY2(item, qPrintable(item ? QString() : item.error()));
    QCOMPARE(item->userId, QUuid::fromString(userText));
    QCOMPARE(item->confidenceScore, std::optional(0.82));
    // The six fraction digits .123456 keep only millisecond precision, giving 123 ms.
    QCOMPARE(item->createdAt, QDateTime(QDate(2026, 1, 15), QTime(9, 30, 0, 123), QTimeZone::utc()));
    QCOMPARE(item->groupName, std::optional(QStringLiteral("Friends")));

    const QJsonObject written = *item->toJson();
    // All 24 columns of fullRow are written back, none dropped.
    QCOMPARE(written.size(), 24);
    QCOMPARE(written.value("user_id").toString(), userText);
    // The +00:00 offset and microseconds come back as .123Z.
    QCOMPARE(written.value("created_at").toString(), QStringLiteral("2026-01-15T09:30:00.123Z"));
    QCOMPARE(PendingItem::fromJson(written).toOptional(), item.toOptional());

    // The export writes the same row with its dates as reference seconds.
    const QJsonObject exported = *item->toJson(DateCoding::referenceSeconds);
    QVERIFY(exported.value("created_at").isDouble());
    // Reading the export needs the same coding that wrote it.
    QCOMPARE(PendingItem::fromJson(exported, DateCoding::referenceSeconds).toOptional(), item.toOptional());
}

void PendingItemTest::decoding_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("error"); // empty when the row decodes
    QTest::addColumn<QString>("rawContent");

    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject row = minimalRow();
        row.insert(QLatin1String(key), value);
        return row;
    };
    const auto without = [](const char *key) {
        QJsonObject row = minimalRow();
        row.remove(QLatin1String(key));
        return row;
    };

    QTest::newRow("raw_content missing") << minimalRow() << QString() << QString();
    QTest::newRow("raw_content null") << with("raw_content", QJsonValue::Null) << QString() << QString();
    QTest::newRow("raw_content text") << with("raw_content", "hi") << QString() << "hi";
    QTest::newRow("confidence null") << with("confidence_score", QJsonValue::Null) << QString() << QString();
    // Keys the item does not know are ignored, not rejected.
    QTest::newRow("unknown key") << with("priority", "high") << QString() << QString();
    // A missing or null raw_content reads as empty text, but a value of the wrong type is still an
    // error.
    QTest::newRow("raw_content number") << with("raw_content", 3) << "raw_content: expected a text" << QString();
    QTest::newRow("status missing") << without("status") << "status: missing" << QString();
    QTest::newRow("created_at null") << with("created_at", QJsonValue::Null)
                                     << "created_at: null where a value is required" << QString();
    QTest::newRow("created_at unreadable") << with("created_at", "yesterday")
                                           << "created_at: expected an ISO 8601 timestamp with a time zone" << QString();
    QTest::newRow("confidence as text") << with("confidence_score", "high") << "confidence_score: expected a number"
                                        << QString();
    QTest::newRow("reply_worthy as text") << with("reply_worthy", "yes") << "reply_worthy: expected true or false"
                                          << QString();
    QTest::newRow("id not a UUID") << with("id", "42") << "id: expected a UUID text" << QString();
}

void PendingItemTest::decoding()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, error);
    QFETCH(QString, rawContent);

    const Result<PendingItem, QString> item = PendingItem::fromJson(row, DateCoding::backendTimestamp);
    // Compares either the error text or an empty string, so passing and failing rows share one
    // check.
    QCOMPARE(item ? QString() : item.error(), error);
    QCOMPARE(item.ok(), error.isEmpty());
    if (item) {
        QCOMPARE(item->rawContent, rawContent);
        // None of the passing rows sets a usable confidence, so it must stay empty.
        QCOMPARE(item->confidenceScore, std::nullopt);
    }
}

void PendingItemTest::encodingLeavesEmptyOptionalsOut()
{
    const QJsonObject written = *PendingItem::fromJson(minimalRow())->toJson();
    QCOMPARE(sortedKeys(written),
             QStringList({"created_at", "id", "raw_content", "source_type", "status", "user_id"}));
    // raw_content is written even when empty, unlike the optional columns.
    QCOMPARE(written.value("raw_content"), QJsonValue(QString()));

    PendingItem item = *PendingItem::fromJson(minimalRow());
    item.confidenceScore = std::numeric_limits<double>::quiet_NaN();
    // NaN has no JSON form, so toJson gives up on the whole row instead of writing a partial one.
    QCOMPARE(item.toJson(), std::nullopt);
}

void PendingItemTest::equalityAndHashCoverEveryField()
{
    const PendingItem item = *PendingItem::fromJson(fullRow());
    PendingItem copy = item;
    QVERIFY(copy == item);
    // Equal items must hash equally, as QSet below depends on.
    QCOMPARE(qHash(copy), qHash(item));

    copy.editedContent = QStringLiteral("Dinner with Sam and Alex");
    QVERIFY(copy != item);

    PendingItem noSender = item;
    noSender.sender.reset();
    PendingItem emptySender = item;
    emptySender.sender = QString();
    // An absent sender and an empty sender are distinct values, in both equality and hashing.
    QVERIFY(noSender != emptySender);
    // Five entries collapse to four because only the repeated item is a duplicate.
    QCOMPARE(QSet<PendingItem>({item, copy, noSender, emptySender, item}).size(), 4);
}

void PendingItemTest::oneBadRowFailsTheWholePage()
{
    QJsonObject bad = minimalRow();
    bad.remove("status");
    const Result<QList<PendingItem>, QString> items =
        decodeRecordList<PendingItem>(QJsonArray{minimalRow(), bad}, DateCoding::backendTimestamp);
    QVERIFY(!items);
    // The error is prefixed with the failing row's index, here the second row.
    QCOMPARE(items.error(), QStringLiteral("[1].status: missing"));

    const auto page = decodeRecordList<PendingItem>(QJsonArray{minimalRow(), fullRow()}, DateCoding::backendTimestamp);
    QVERIFY(page);
    QCOMPARE(page->size(), 2);
}

void PendingItemTest::minimalInsertHasFourKeys()
{
    // Only userId, sourceType and rawContent are set; reply_worthy is still written as false.
    const PendingItemInsert insert{.userId = QUuid::fromString(userText), .sourceType = "imessage", .rawContent = "hi"};
    const QJsonObject written = *insert.toJson();
    QCOMPARE(sortedKeys(written), QStringList({"raw_content", "reply_worthy", "source_type", "user_id"}));
    QCOMPARE(written.value("reply_worthy"), QJsonValue(false));
    QCOMPARE(written.value("user_id").toString(), userText);
}

void PendingItemTest::insertWritesOnlyWhatItHolds()
{
    PendingItemInsert insert{.userId = QUuid::fromString(userText), .sourceType = "imessage", .rawContent = "hi"};
    insert.sourceId = QStringLiteral("p:0/1");
    insert.sourceDate = QDateTime(QDate(2026, 1, 15), QTime(8, 0), QTimeZone::utc());
    insert.priority = QStringLiteral("high");
    insert.contextSummary = QStringLiteral("Planning");
    insert.groupName = QStringLiteral("Friends");
    QJsonObject written = *insert.toJson();
    // Nine keys: the four from the minimal insert plus the five optionals set above.
    QCOMPARE(written.size(), 9);
    QCOMPARE(written.value("source_date").toString(), QStringLiteral("2026-01-15T08:00:00.000Z"));
    QCOMPARE(written.value("priority").toString(), QStringLiteral("high"));

    // The retry against an older table clears these two, and must not name
    // their columns.
    insert.contextSummary.reset();
    insert.groupName.reset();
    written = *insert.toJson();
    QVERIFY(!written.contains("context_summary"));
    QVERIFY(!written.contains("group_name"));

    insert.confidenceScore = std::numeric_limits<double>::infinity();
    // Infinity, like NaN, makes the whole insert unwritable.
    QCOMPARE(insert.toJson(), std::nullopt);
}

void PendingItemTest::sourceLabel_data()
{
    QTest::addColumn<std::optional<QString>>("sender");
    QTest::addColumn<QString>("sourceType");
    QTest::addColumn<QString>("label");

    // A non-blank sender wins and is trimmed of all surrounding whitespace, tabs and newlines
    // included.
    QTest::newRow("trimmed sender") << std::optional<QString>(" \tSam Lee\n ") << "imessage" << "Sam Lee";
    // A blank sender counts as none. The lower-case "imessage" maps to "iMessage", but "IMESSAGE"
    // in the row below gets the general rule.
    QTest::newRow("blank sender, imessage") << std::optional<QString>("   ") << "imessage" << "iMessage";
    QTest::newRow("no sender, lower case") << std::optional<QString>() << "slack" << "Slack";
    QTest::newRow("no sender, capitals") << std::optional<QString>() << "IMESSAGE" << "Imessage";
    // Each word is capitalised and the rest lower-cased, while the tab between words is kept.
    QTest::newRow("several words") << std::optional<QString>() << "work EMAIL\tinbox" << "Work Email\tInbox";
    QTest::newRow("empty source type") << std::optional<QString>() << "" << "";
}

void PendingItemTest::sourceLabel()
{
    QFETCH(std::optional<QString>, sender);
    QFETCH(QString, sourceType);
    QFETCH(QString, label);

    // A default item, so only the sender and source type affect the label.
    PendingItem item;
    item.sender = sender;
    item.sourceType = sourceType;
    QCOMPARE(item.sourceLabel(), label);
}

VELMO_TEST_CLASS(PendingItemTest)
#include "pending_item_test.moc"
