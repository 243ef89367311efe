/*
 * Tests the JSON rows of three log inserts. ErrorLogInsert writes its fields and reads them back,
 * and on a failed read it reports an error naming the key path. ScanLogInsert leaves its message
 * count out until it is set. ScanUsageInsert writes every field it holds, false and zero included,
 * but yields no object when a value has no JSON form. reportedError supplies an error row with
 * every required text field, which each case changes, and sortedKeys gives a key list for
 * whole-set comparisons.
 */
#include "records/logs/error_log_insert.h"
#include "records/logs/scan_log_insert.h"
#include "records/logs/scan_usage_insert.h"

#include "test_case.h"

#include <QTest>

#include <limits>

using namespace velmo;

class BookkeepingRowsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void errorRowWithoutUserOrDetails();
    void errorRowRoundTripsThroughTheQueue();
    void queuedErrorRowFails_data();
    void queuedErrorRowFails();
    void scanLogLeavesMessagesReviewedOut();
    void digestUsageRowHasNineKeys();
    void scanUsageRowWritesWhatItHolds();
};

namespace {

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// The base error row: all required text fields, with no user and no context.
ErrorLogInsert reportedError()
{
    return ErrorLogInsert{.platform = "mac",
                          .appVersion = "1.4",
                          .buildSha = "abc1234",
                          .severity = "warning",
                          .subsystem = "sync",
                          .message = "write_failed:insert"};
}

const QUuid user = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

} // namespace

void BookkeepingRowsTest::errorRowWithoutUserOrDetails()
{
    const QJsonObject written = reportedError().toJson();
    QCOMPARE(sortedKeys(written),
             QStringList({"app_version", "build_sha", "context", "message", "platform", "severity", "subsystem"}));
    // With no context set, context is still written, as an empty object, while user_id is left
    // out.
    QCOMPARE(written.value("context"), QJsonValue(QJsonObject()));
}

void BookkeepingRowsTest::errorRowRoundTripsThroughTheQueue()
{
    ErrorLogInsert row = reportedError();
    row.userId = user;
    row.context = {{"operation", "insert"}, {"error", "timed out"}};
    const QJsonObject written = row.toJson();
    // The id was parsed from lower case but is written in upper case without braces.
    QCOMPARE(written.value("user_id").toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    QCOMPARE(written.value("context").toObject().value("error").toString(), QStringLiteral("timed out"));

    const std::optional<ErrorLogInsert> read = ErrorLogInsert::fromJson(written).toOptional();
    QVERIFY(read);
    QCOMPARE(read->userId, row.userId);
    QCOMPARE(read->context, row.context);
    QCOMPARE(read->message, row.message);

    QJsonObject queued = written;
    // A queued row may hold user_id as null, and that reads back as no user.
    queued.insert("user_id", QJsonValue::Null);
    QCOMPARE(ErrorLogInsert::fromJson(queued)->userId, std::nullopt);
}

void BookkeepingRowsTest::queuedErrorRowFails_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("error");

    // Each row starts valid and breaks one key, so the error must name exactly that key.
    QJsonObject noContext = reportedError().toJson();
    noContext.remove("context");
    QJsonObject numberInContext = reportedError().toJson();
    // Context values must be text; a number fails with the nested path context.count.
    numberInContext.insert("context", QJsonObject{{"count", 3}});
    QJsonObject noBuild = reportedError().toJson();
    noBuild.remove("build_sha");

    QTest::newRow("no context") << noContext << "context: missing";
    QTest::newRow("number in context") << numberInContext << "context.count: expected a text";
    QTest::newRow("no build") << noBuild << "build_sha: missing";
}

void BookkeepingRowsTest::queuedErrorRowFails()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, error);

    const Result<ErrorLogInsert, QString> read = ErrorLogInsert::fromJson(row);
    // Result converts to false on failure, and error() then holds the message.
    QVERIFY(!read);
    QCOMPARE(read.error(), error);
}

void BookkeepingRowsTest::scanLogLeavesMessagesReviewedOut()
{
    ScanLogInsert row{.userId = user, .sourceType = "imessage", .itemsFound = 3};
    // messagesReviewed is unset here, so messages_reviewed is absent; setting it adds the key.
    QCOMPARE(sortedKeys(row.toJson()), QStringList({"items_found", "source_type", "user_id"}));
    row.messagesReviewed = 120;
    QCOMPARE(row.toJson().value("messages_reviewed").toInteger(), 120);
}

void BookkeepingRowsTest::digestUsageRowHasNineKeys()
{
    // messagesScanned 0 and budgetFallback false are set on purpose: the test expects them
    // written, not dropped as empty.
    ScanUsageInsert row{.userId = user,
                        .scanType = "velmo",
                        .messagesScanned = 0,
                        .inputTokens = 1200,
                        .outputTokens = 400,
                        .estimatedCostUsd = 0.0096,
                        .durationMs = 5321,
                        .budgetFallback = false};
    row.judgmentModel = QStringLiteral("claude-haiku");
    // toJson returns an optional here, empty when a field cannot be written.
    const QJsonObject written = *row.toJson();
    QCOMPARE(sortedKeys(written),
             QStringList({"budget_fallback", "duration_ms", "estimated_cost_usd", "input_tokens", "judgment_model",
                          "messages_scanned", "output_tokens", "scan_type", "user_id"}));
    QCOMPARE(written.value("messages_scanned"), QJsonValue(0));
    QCOMPARE(written.value("budget_fallback"), QJsonValue(false));
    // The cost goes into the object as a double and comes back unchanged, so an exact comparison
    // holds.
    QCOMPARE(written.value("estimated_cost_usd").toDouble(), 0.0096);
}

void BookkeepingRowsTest::scanUsageRowWritesWhatItHolds()
{
    ScanUsageInsert row{.userId = user, .scanType = "scheduled", .messagesScanned = 40};
    row.providerMode = QStringLiteral("on_device_heuristic");
    row.cursorHeld = false;
    row.senderBarSuppressed = 0;
    QJsonObject written = *row.toJson();
    // on_device_failures was never set and is left out, while the false and 0 that were set are
    // written.
    QVERIFY(!written.contains("on_device_failures"));
    QCOMPARE(written.value("cursor_held"), QJsonValue(false));
    QCOMPARE(written.value("sender_bar_suppressed"), QJsonValue(0));
    QCOMPARE(written.value("provider_mode").toString(), QStringLiteral("on_device_heuristic"));

    // NaN has no JSON form, so the whole row fails instead of losing one field.
    row.estimatedCostUsd = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(row.toJson(), std::nullopt);
}

VELMO_TEST_CLASS(BookkeepingRowsTest)
#include "bookkeeping_rows_test.moc"
