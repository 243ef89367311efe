/*
 * Checks the backend's wire records without any network: the patch and update types against the
 * JSON objects they encode, the row types against what decodeRecord accepts or rejects, and
 * RestQuery against the quoting and percent-encoding of its filters. object() parses each literal
 * into the expected QJsonObject.
 */
#include "backend/rest/rest_query.h"
#include "backend/wire/item_update.h"
#include "backend/wire/push_sent_patch.h"
#include "backend/wire/review_outcome_row.h"
#include "backend/wire/sender_bar_row.h"
#include "backend/wire/source_id_row.h"
#include "backend/wire/task_done_patch.h"
#include "backend/wire/task_due_patch.h"
#include "backend/wire/task_priority_patch.h"
#include "backend/wire/task_sort_index_patch.h"
#include "backend/wire/task_undo_patch.h"
#include "test_case.h"

#include <QJsonDocument>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// Text that does not parse as a JSON object gives an empty object, so a malformed literal shows up
// as a failed comparison.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class BackendRecordsTest : public TestCase
{
    Q_OBJECT

private slots:
    void itemUpdateWritesOnlyWhatIsSet()
    {
        SupabaseService::ItemUpdate update;
        // Unset fields are left out, so an empty update encodes to an empty object rather than to
        // nulls.
        QCOMPARE(update.toJson(), std::optional(QJsonObject()));
        update.status = QStringLiteral("routed");
        QCOMPARE(update.toJson(), std::optional(object(R"({"status":"routed"})")));
        update.routeChoice = QStringLiteral("suggested");
        update.confidenceScore = 0.5;
        update.suggestedTime = QStringLiteral("09:00");
        QCOMPARE(update.toJson(),
                 std::optional(object(
                     R"({"status":"routed","route_choice":"suggested","confidence_score":0.5,"suggested_time":"09:00"})")));
        // An infinite confidence score has no JSON form, so the whole update gives nullopt instead
        // of a partial object.
        update.confidenceScore = qInf();
        QCOMPARE(update.toJson(), std::nullopt);
    }

    void taskPatches()
    {
        // The 750 ms do not appear in the encoded stamps below: 14:05:09.750 goes out as
        // 14:05:09Z.
        const QDateTime moment(QDate(2026, 3, 1), QTime(14, 5, 9, 750), Qt::UTC);
        QCOMPARE(TaskDonePatch::at(moment).toJson(), object(R"({"completed":true,"completed_at":"2026-03-01T14:05:09Z"})"));
        QCOMPARE(TaskUndoPatch{}.toJson(), object(R"({"completed":false})"));
        QCOMPARE((TaskDuePatch{QStringLiteral("2026-03-02"), std::nullopt}.toJson()), object(R"({"due_date":"2026-03-02"})"));
        QCOMPARE((TaskDuePatch{QStringLiteral("2026-03-02"), QStringLiteral("15:30")}.toJson()),
                 object(R"({"due_date":"2026-03-02","due_time":"15:30"})"));
        // A default sort index is written as an explicit null, unlike ItemUpdate, which omits
        // unset fields.
        QCOMPARE(TaskSortIndexPatch{}.toJson(), object(R"({"sort_index":null})"));
        QCOMPARE(TaskSortIndexPatch{3}.toJson(), object(R"({"sort_index":3})"));
        QCOMPARE(TaskPriorityPatch{QStringLiteral("high")}.toJson(), object(R"({"priority":"high"})"));
        // The same instant given at +01:00 still encodes as 14:05:09Z, so the time is converted to
        // UTC before it is formatted.
        QCOMPARE(PushSentPatch::at(moment.toOffsetFromUtc(3600)).toJson(), object(R"({"push_sent_at":"2026-03-01T14:05:09Z"})"));
    }

    void readRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        // A numeric bar reads even when written as the integer 1; a bar given as text, or a null
        // sender, fails the decode.
        QTest::newRow("bar as integer") << QByteArray(R"({"sender":"a","bar":1})") << true;
        QTest::newRow("bar as text") << QByteArray(R"({"sender":"a","bar":"0.5"})") << false;
        QTest::newRow("null sender") << QByteArray(R"({"sender":null,"bar":0.5})") << false;
    }

    void readRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QCOMPARE(decodeRecord<SenderBarRow>(object(json)).ok(), reads);
    }

    void optionalReadRows()
    {
        QCOMPARE(decodeRecord<SourceIdRow>(object(R"({"source_id":null})"))->sourceId, std::nullopt);
        // A null and an absent source_id both read as nullopt, while a number in its place fails
        // the decode.
        QCOMPARE(decodeRecord<SourceIdRow>(object(R"({})"))->sourceId, std::nullopt);
        QVERIFY(!decodeRecord<SourceIdRow>(object(R"({"source_id":7})")));
        const auto time = decodeRecord<ReviewOutcomeTimeRow>(object(R"({"created_at":"2026-01-15T11:59:58.123456+00:00"})"));
        // The six fractional digits .123456 come back as 123 ms.
        QCOMPARE(time->createdAt, std::optional(QDateTime(QDate(2026, 1, 15), QTime(11, 59, 58, 123), Qt::UTC)));
    }

    void listFiltersQuoteTheirValues()
    {
        QCOMPARE(RestQuery::quotedList({QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d\"e\\f")}),
                 QStringLiteral("(\"a\",\"b,c\",\"d\\\"e\\\\f\")"));
        RestQuery query;
        query.eq(QStringLiteral("source_type"), QStringLiteral("i&m+s,g#"));
        // eq prefixes the value with "eq.", and &, +, the comma and # are percent-encoded as %26,
        // %2B, %2C and %23 so they cannot split the query.
        QCOMPARE(query.urlQuery().query(QUrl::FullyEncoded), QStringLiteral("source_type=eq.i%26m%2Bs%2Cg%23"));
    }
};

VELMO_TEST_CLASS(BackendRecordsTest)
#include "backend_records_test.moc"
