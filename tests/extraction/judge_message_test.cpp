/*
 * Tests `judgeMessage`, which runs blank-text and gate checks and then tries the cloud judge, the
 * on-device model or the keyword verdict in turn. It also tests `summarizeSituation`, which asks
 * one route for a short summary of the situation behind a task. Fake servers and models record
 * every request, so each case checks which routes were tried, how often, and what was sent. Each
 * case also checks what lands in the cloud budget, the proxy state, the debug log and error
 * reports. `drive` from the judging fixture runs each coroutine to its end on the manual clock.
 */
#include "extraction/judges/heuristic_verdict.h"
#include "extraction/judges/judge_message.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/judges/situation_summary.h"
#include "fake_model_server.h"
#include "fake_on_device_model.h"
#include "foundation/keychain/keychain_store.h"
#include "judging_fixture.h"
#include "platform/defaults_store.h"

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// A request message used as the input in most cases.
const QString request = QStringLiteral("Can you send me the invoice for the deck repair?");

// Values the fake on-device model returns as its structured judgment.
QJsonObject onDeviceValues()
{
    return {{"actionable", true}, {"confidence", 0.85}, {"actionType", "task"}, {"title", "send deck invoice"},
            {"date", ""}, {"time", ""}, {"notes", ""}, {"category", "Work"}, {"summary", "Send the deck invoice"},
            {"priority", "normal"}};
}

} // namespace

class JudgeMessageTest : public test::JudgingTestCase
{
    Q_OBJECT

private slots:
    void blankTextGetsTheEmptyKeywordVerdict_data()
    {
        QTest::addColumn<bool>("isFromMe");
        QTest::newRow("someone else's") << false;
        QTest::newRow("own") << true;
    }

    void blankTextGetsTheEmptyKeywordVerdict()
    {
        QFETCH(bool, isFromMe);
        test::FakeModelServer server;
        test::FakeOnDeviceModel model;
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());
        DefaultsStore::standard().setValue(QLatin1String(outboundCaptureKey), true);

        // The text holds only whitespace, including U+2028, and must count as blank.
        const ExtractedAction verdict =
            drive(judgeMessage(extractor, " \n\t \u2028", std::nullopt, {}, std::nullopt, isFromMe));

        // Blank text gives exactly the keyword verdict of an empty string, and no server or model
        // is asked, even for an own message with outbound capture on.
        QCOMPARE(verdict, heuristicVerdict(QString()));
        QVERIFY(server.requests().isEmpty());
        QVERIFY(model.requests().isEmpty());
    }

    void gateDecidesBeforeAnyModel()
    {
        test::FakeModelServer server;
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());

        // A reaction-style message ("Loved" plus a quote) is settled by the gate before any cloud
        // request.
        const ExtractedAction verdict =
            drive(judgeMessage(extractor, "Loved “see you at 5”", "+1555", {}, std::nullopt, false));

        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Gate);
        QVERIFY(!verdict.actionable);
        QVERIFY(server.requests().isEmpty());
    }

    void cloudVerdictPassesTheGuards()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, 200,
                      test::FakeModelServer::anthropicReply(test::judgmentText(true, 0.9, "send the deck repair invoice")));
        test::FakeOnDeviceModel model;
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());

        // The text is padded with spaces and a newline, yet the prompt carries the request without
        // them.
        const ExtractedAction verdict = drive(judgeMessage(extractor, "  " + request + "\n", "+1555", {}, "Dana", false));

        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Model);
        QVERIFY(verdict.actionable);
        QVERIFY(!verdict.degraded);
        QCOMPARE(verdict.title, QStringLiteral("send the deck repair invoice"));
        QVERIFY(model.requests().isEmpty());
        // The prompt names the sender after "Message (from", and it names the owner, "Dana", in
        // the closing instruction.
        QVERIFY(server.requests().first().json()["user"].toString().endsWith(
            "Message (from +1555): " + request + "\n\nDecide if THIS message is a genuine, unresolved action item "
                                                 "for Dana. Apply all gates A–G."));
    }

    // Which judge speaks when the cloud gives nothing, and whether the
    // verdict is marked as a fallback.
    void fallbackRoutes_data()
    {
        QTest::addColumn<bool>("cloudRoute");
        QTest::addColumn<bool>("forceHeuristic");
        QTest::addColumn<bool>("modelAvailable");
        QTest::addColumn<ExtractedAction::Judge>("judge");
        QTest::addColumn<bool>("degraded");
        QTest::addColumn<int>("requests");
        using J = ExtractedAction::Judge;
        // A 503 from the proxy leads to three requests in all, and every verdict after a failed
        // cloud is marked degraded.
        QTest::newRow("failed cloud, model") << true << false << true << J::Model << true << 3;
        QTest::newRow("failed cloud, no model") << true << false << false << J::Heuristic << true << 3;
        QTest::newRow("failed cloud, forced keywords") << true << true << true << J::Heuristic << true << 3;
        // With no cloud route configured, nothing is sent and the verdict is not degraded.
        QTest::newRow("no cloud, model") << false << false << true << J::Model << false << 0;
        // `forceHeuristic` skips the on-device model even when it is available.
        QTest::newRow("no cloud, forced keywords") << false << true << true << J::Heuristic << false << 0;
        QTest::newRow("no cloud, no model") << false << false << false << J::Heuristic << false << 0;
    }

    void fallbackRoutes()
    {
        QFETCH(bool, cloudRoute);
        QFETCH(bool, forceHeuristic);
        QFETCH(bool, modelAvailable);
        QFETCH(ExtractedAction::Judge, judge);
        QFETCH(bool, degraded);
        QFETCH(int, requests);
        test::FakeModelServer server;
        server.script(test::proxyRoute, 503, "{}");
        test::FakeOnDeviceModel model(modelAvailable);
        model.scriptValues(onDeviceValues());
        ActionExtractor extractor;
        extractor.forceHeuristic = forceHeuristic;
        if (cloudRoute)
            extractor.managed = test::managedFor(server.url());

        const ExtractedAction verdict = drive(judgeMessage(extractor, request, "+1555", {}, std::nullopt, false));

        QCOMPARE(verdict.judgedBy, judge);
        QCOMPARE(verdict.degraded, degraded);
        QCOMPARE(server.requests().size(), requests);
        // The on-device model is asked exactly once when it gives the verdict, and never
        // otherwise.
        QCOMPARE(model.requests().size(), judge == ExtractedAction::Judge::Model ? 1 : 0);
    }

    void failedOnDeviceJudgmentsAfterAFailedCloudAreDegradedKeywords()
    {
        test::FakeOnDeviceModel model;
        model.scriptError("first");
        model.scriptError("second");
        // An empty key is stored for the provider, so no cloud request can be made.
        KeychainStore::set("", keychainAccount(AIProvider::openai));
        ActionExtractor extractor;
        extractor.cloudProvider = AIProvider::openai; // no usable key: the cloud gives nothing

        for (int i = 0; i < 2; ++i) {
            const ExtractedAction verdict = drive(judgeMessage(extractor, request, std::nullopt, {}, std::nullopt, false));
            QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Heuristic);
            // Each on-device error falls through to a degraded keyword verdict.
            QVERIFY(verdict.degraded);
        }
        // Both failures are counted, but only one log line and one error report appear, and the
        // report carries the first error's text.
        QCOMPARE(onDeviceFailures().count, 2);
        QCOMPARE(logLinesWith("on-device model FAILED").size(), 1);
        // The report reaches the main thread through posted events, so the comparison retries
        // until it arrives.
        QTRY_COMPARE(reports().size(), 1);
        QCOMPARE(reports().first().message, QStringLiteral("on_device_model_failed: first"));
    }
};

class SituationSummaryTest : public test::JudgingTestCase
{
    Q_OBJECT

private slots:
    void proxySummaryIsOneCheapCall()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, 200,
                      test::FakeModelServer::anthropicReply("\"Vendor was rained out Friday and wants Wednesday.\"", 500, 12));
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());

        const std::optional<QString> summary = drive(
            summarizeSituation(extractor, "reschedule the deck visit", "rained out, can we do wednesday?", "+1555", {}, "Dana"));

        QCOMPARE(summary, std::optional<QString>("Vendor was rained out Friday and wants Wednesday."));
        const test::RecordedRequest sent = server.requests(test::proxyRoute).first();
        // Summary calls send no request-id header, and they ask for a one-hour cache.
        QVERIFY(sent.header("x-velmo-request-id").isEmpty());
        QCOMPARE(sent.header("x-velmo-cache-ttl"), QByteArray("1h"));
        QCOMPARE(sent.json()["max_tokens"].toInteger(), 60);
        QCOMPARE(sent.json()["stage"].toString(), QStringLiteral("velmo_summary"));
        QCOMPARE(sent.json()["system"].toString(), summaryInstructions());
        QVERIFY(sent.json()["user"].toString().endsWith(
            "\n\nThe task already identified: reschedule the deck visit\n"
            "In ≤15 words, summarize the SITUATION behind it (not the task):"));
        // The call is booked in the day's budget under the `velmo_summary` stage.
        const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
        QCOMPARE(day.byStage.value("velmo_summary").calls, 1);
        QCOMPARE(day.byStage.value("velmo_summary").inTokens, 500);
    }

    void failedOrEmptyRepliesGiveNoSummary_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("booked");
        // A 503 ends the summary after one request and books nothing, unlike the retried judgment
        // calls.
        QTest::newRow("503 is not retried") << 503 << "" << 0;
        // A 200 reply is booked even when its text, or a bare pair of quotes, gives no summary.
        QTest::newRow("empty text") << 200 << "" << 1;
        QTest::newRow("a pair of quotes") << 200 << "\"\"" << 1;
    }

    void failedOrEmptyRepliesGiveNoSummary()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, booked);
        test::FakeModelServer server;
        server.script(test::proxyRoute, status, test::FakeModelServer::anthropicReply(text));
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());

        QVERIFY(!drive(summarizeSituation(extractor, "title", "text", std::nullopt, {}, std::nullopt)));

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(CloudBudget::loadDay(clock().now()).byStage.value("velmo_summary").calls, booked);
        // Failed summaries leave no proxy fallthrough and no error report.
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
        QVERIFY(reports().isEmpty());
    }

    void ownStoredKeyIsUsed()
    {
        test::FakeModelServer server;
        server.script(test::messagesRoute, 200, test::FakeModelServer::anthropicReply("They need the deck invoice."));
        KeychainStore::set("sk-own", keychainAccount(AIProvider::anthropic));
        ActionExtractor extractor;
        extractor.cloudProvider = AIProvider::anthropic;
        // The override is set, yet the header carries the key stored in the keychain.
        extractor.cloudKeyOverride = "sk-override";

        QVERIFY(drive(summarizeSituation(extractor, "send invoice", request, std::nullopt, {}, std::nullopt)));

        const test::RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.header("x-api-key"), QByteArray("sk-own"));
        QCOMPARE(sent.json()["max_tokens"].toInteger(), 60);
        QCOMPARE(sent.json()["model"].toString(), QStringLiteral("claude-sonnet-5"));
        QCOMPARE(CloudBudget::loadDay(clock().now()).byStage.value("velmo_summary").calls, 1);
    }

    void missingStoredKeyTurnsToTheOnDeviceModel()
    {
        test::FakeModelServer server;
        test::FakeOnDeviceModel model;
        // The padding around the reply is trimmed in the returned summary.
        model.scriptText("  They asked for the deck invoice.  ");
        ActionExtractor extractor;
        extractor.cloudProvider = AIProvider::anthropic;
        extractor.cloudKeyOverride = "sk-override";

        // With a provider and an override but no key stored, nothing goes to the cloud and the
        // on-device model answers.
        QCOMPARE(drive(summarizeSituation(extractor, "send invoice", request, std::nullopt, {}, std::nullopt)),
                 std::optional<QString>("They asked for the deck invoice."));

        QVERIFY(server.requests().isEmpty());
        QCOMPARE(model.requests().size(), 1);
        QCOMPARE(model.requests().first().instructions, summaryInstructions());
        // The on-device summary request carries the summary instructions and no schema.
        QVERIFY(!model.requests().first().schema);
    }

    void noRouteGivesNoSummary_data()
    {
        QTest::addColumn<bool>("forceHeuristic");
        QTest::addColumn<bool>("modelAvailable");
        QTest::addColumn<bool>("modelFails");
        QTest::newRow("forced keywords") << true << true << false;
        QTest::newRow("model unavailable") << false << false << false;
        QTest::newRow("model fails") << false << true << true;
    }

    void noRouteGivesNoSummary()
    {
        QFETCH(bool, forceHeuristic);
        QFETCH(bool, modelAvailable);
        QFETCH(bool, modelFails);
        test::FakeOnDeviceModel model(modelAvailable);
        if (modelFails)
            model.scriptError("busy");
        else
            model.scriptText("never used");
        ActionExtractor extractor;
        extractor.forceHeuristic = forceHeuristic;

        QVERIFY(!drive(summarizeSituation(extractor, "t", request, std::nullopt, {}, std::nullopt)));
        // A failed on-device summary is not counted among on-device failures.
        QCOMPARE(onDeviceFailures().count, 0);
    }

    void refusedBudgetSendsNothing()
    {
        test::FakeModelServer server;
        // Admitting `scanCallLimit` calls uses up the budget for the scan before the summary runs.
        for (qint64 i = 0; i < CloudBudget::scanCallLimit; ++i)
            CloudBudget::shared().admit(clock().now());
        ActionExtractor extractor;
        extractor.managed = test::managedFor(server.url());

        QVERIFY(!drive(summarizeSituation(extractor, "t", request, std::nullopt, {}, std::nullopt)));
        // A refused budget sends no request and records no proxy fallthrough.
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
    }
};

VELMO_TEST_CLASS(JudgeMessageTest)
VELMO_TEST_CLASS(SituationSummaryTest)

#include "judge_message_test.moc"
