/*
 * Tests for capturing commitments from messages the user sent. They cover the text gate that
 * decides whether a sent message is worth judging, the outbound prompt wording, and how a raw
 * model judgment becomes an ExtractedAction. They also check how calls through the managed proxy
 * or the user's own provider key are retried, counted against the cloud budget and recorded as
 * fallthroughs. Outbound bookkeeping lives in its own state, apart from the inbound proxy state.
 * The last test runs the user's own messages through judgeMessage with the capture setting and the
 * proxy route switched on and off.
 */
#include "extraction/judges/judge_message.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/outbound/outbound_capture.h"
#include "fake_model_server.h"
#include "foundation/keychain/keychain_store.h"
#include "judging_fixture.h"
#include "platform/defaults_store.h"

#include <QtNumeric>

using namespace velmo;
using namespace std::chrono_literals;
using Raw = ActionExtractor::RawModelJudgment;
using Pauses = QList<std::chrono::milliseconds>;

namespace {

// A promise with a deadline; it passes the gate and is the message judged in the proxy and own-key
// tests.
const QString promise = QStringLiteral("I'll have the quote to you by Friday");

// Builds an actionable raw judgment whose date is the string "null", so the item must take its
// date from the text. Its notes keep their padding and quotes, and the item passes them through
// unchanged.
Raw judgment(double confidence, const QString &actionType = "task", const QString &category = "Work")
{
    Raw raw;
    raw.actionable = true;
    raw.confidence = confidence;
    raw.actionType = actionType;
    raw.title = "You told Sam: quote by Friday";
    raw.summary = raw.title;
    raw.category = category;
    raw.date = "null";
    raw.time = "";
    raw.notes = " \"by Friday\" ";
    return raw;
}

// Judges the shared promise, sent by Dana to Sam with no thread, through a managed proxy at the
// given base URL.
QCoro::Task<std::optional<Raw>> judgeViaProxy(const QUrl &base)
{
    return judgeOutbound(promise, "Sam", {}, "Dana", test::managedFor(base));
}

} // namespace

// Lets QTest columns and QFETCH carry an optional raw judgment.
Q_DECLARE_METATYPE(std::optional<velmo::ActionExtractor::RawModelJudgment>)

class OutboundCaptureTest : public test::JudgingTestCase
{
    Q_OBJECT

private slots:
    void gate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        // Trimmed, "eod" is three characters, under the four needed.
        QTest::newRow("under four characters") << " eod " << false;
        QTest::newRow("short bare question with a date") << "Tomorrow at 3pm?" << false;
        QTest::newRow("phrase lifts the question rule") << "I'll swing by?" << true;
        // Phrases match inside words: "restarting" contains "start".
        QTest::newRow("substring start") << "the server keeps restarting" << true;
        QTest::newRow("month and day") << "Sept 8 works for us" << true;
        QTest::newRow("banter") << "ok sounds good" << false;
        QTest::newRow("date phrase") << "see you tomorrow at the site" << true;
        QTest::newRow("promise with deadline") << promise << true;
        QTest::newRow("long question with a time") << "can we do it at 3pm on the dot?" << true;
        QTest::newRow("no date, no phrase") << "thanks for the help with that" << false;
    }

    void gate()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QCOMPARE(outboundGate(text), passes);
    }

    // Without a thread or names, the prompt is five lines and speaks of "the user" and "a
    // contact".
    void promptWithoutThreadHasFiveLines()
    {
        QCOMPARE(buildOutboundJudgmentPrompt("on it", std::nullopt, {}, std::nullopt).split(u'\n'),
                 (QStringList{"You are screening a message the user SENT to a contact. \"me\" is the user (the sender).",
                              "",
                              "MESSAGE the user SENT to a contact (the commitment/action comes from THIS message): on it",
                              "", "Decide if the user committed to or scheduled something to remember. Apply all gates A–E."}));
    }

    // A thread is listed under its own header before the message, and the names replace the
    // generic ones in the message line.
    void promptWithThreadListsItBeforeTheMessage()
    {
        const QStringList lines =
            buildOutboundJudgmentPrompt(promise, "Sam", {"[10:00] Sam: quote?", "[10:01] me: yes"}, "Dana").split(u'\n');
        QCOMPARE(lines.size(), 9);
        QVERIFY(lines.at(2).startsWith("RECENT THREAD (\"me:\" = Dana). You MAY resolve"));
        QCOMPARE(lines.mid(3, 2), (QStringList{"[10:00] Sam: quote?", "[10:01] me: yes"}));
        QCOMPARE(lines.at(6), "MESSAGE Dana SENT to Sam (the commitment/action comes from THIS message): " + promise);
        QCOMPARE(outboundSystemPrompt().split(u'\n').size(), 19);
    }

    void item_data()
    {
        QTest::addColumn<std::optional<Raw>>("judgment");
        QTest::addColumn<bool>("actionable");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QString>("actionType");
        QTest::addColumn<QString>("category");
        // 0.60 is the lowest actionable confidence. At 0.59 the item is not actionable but keeps
        // its confidence, with type info and category Personal.
        QTest::newRow("exactly 0.60") << std::optional(judgment(0.60)) << true << 0.60 << "task" << "Work";
        QTest::newRow("0.59 keeps its confidence") << std::optional(judgment(0.59)) << false << 0.59 << "info"
                                                   << "Personal";
        QTest::newRow("not a number") << std::optional(judgment(qQNaN())) << false << -1.0 << "info" << "Personal";
        // With no judgment at all, the item is info at 0.1.
        QTest::newRow("no judgment") << std::optional<Raw>() << false << 0.1 << "info" << "Personal";
        // Payment is not kept as a type: it becomes info but stays actionable.
        QTest::newRow("payment stays actionable as info") << std::optional(judgment(0.9, "payment")) << true << 0.9
                                                          << "info" << "Work";
        // Only an exact "Personal" counts, so lower-case "personal" becomes Work.
        QTest::newRow("lower-case personal") << std::optional(judgment(0.9, "calendar_event", "personal")) << true
                                             << 0.9 << "calendar_event" << "Work";
        // An empty title alone makes the item not actionable.
        Raw untitled = judgment(0.9);
        untitled.title.clear();
        QTest::newRow("empty title") << std::optional(untitled) << false << 0.9 << "info" << "Personal";
    }

    void item()
    {
        QFETCH(std::optional<Raw>, judgment);
        QFETCH(bool, actionable);
        QFETCH(double, confidence);
        QFETCH(QString, actionType);
        QFETCH(QString, category);
        const QString text = QStringLiteral("I'll have the quote to you by Friday, and the revised drawings for the "
                                            "back deck as well");

        const ExtractedAction item = makeOutboundItem(judgment, text);

        QCOMPARE(item.actionable, actionable);
        // A negative expectation means the confidence must be NaN, which QCOMPARE can never match.
        if (confidence < 0)
            QVERIFY(qIsNaN(item.confidence));
        else
            QCOMPARE(item.confidence, confidence);
        QCOMPARE(item.actionType, actionType);
        QCOMPARE(item.category, category);
        QCOMPARE(item.judgedBy, ExtractedAction::Judge::Model);
        QVERIFY(!item.replyWorthy && !item.degraded && !item.priority);
        if (actionable) {
            QCOMPARE(item.title, judgment->title);
            QCOMPARE(item.summary, judgment->title);
            QCOMPARE(item.date, std::optional<QString>("2026-01-16")); // "by Friday" from Thursday 15 January
            QCOMPARE(item.time, std::optional<QString>());
            QCOMPARE(item.notes, judgment->notes);
        } else {
            // A rejected item falls back to the text itself: its first 60 characters as title and
            // first 80 as summary, with no date, time or notes.
            QCOMPARE(item.title, text.left(60));
            QCOMPARE(item.summary, text.left(80));
            QVERIFY(!item.date && !item.time && !item.notes);
        }
    }

    // The first proxy reply is 503, so the call waits 400 ms and retries, and then the 200 reply
    // is parsed.
    void proxyJudgmentIsAdmittedOnceAndBookedAsOutbound()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, 503, "{}");
        server.script(test::proxyRoute, 200, test::FakeModelServer::anthropicReply(test::judgmentText(), 700, 30));

        Pauses pauses;
        // drive records into pauses every wait the judging coroutine takes.
        QVERIFY(drive(judgeViaProxy(server.url()), &pauses));

        QCOMPARE(pauses, Pauses{400ms});
        // Two requests are made, but the scan budget is charged once.
        QCOMPARE(CloudBudget::shared().scanCalls(), 1);
        const QList<test::RecordedRequest> requests = server.requests(test::proxyRoute);
        QCOMPARE(requests.size(), 2);
        for (const test::RecordedRequest &request : requests) {
            QVERIFY(request.header("x-velmo-request-id").isEmpty());
            QCOMPARE(request.json()["stage"].toString(), QStringLiteral("judgment"));
            QCOMPARE(request.json()["model"].toString(), QStringLiteral("claude-sonnet-5"));
            QCOMPARE(request.json()["system"].toString(), outboundSystemPrompt());
        }
        const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
        // Usage is booked under the outbound stage with the reply's 700 input tokens, never under
        // judgment, and under the anthropic provider.
        QCOMPARE(day.byStage.value("outbound").calls, 1);
        QCOMPARE(day.byStage.value("outbound").inTokens, 700);
        QVERIFY(!day.byStage.contains("judgment"));
        QCOMPARE(day.byProvider.value("anthropic").calls, 1);
    }

    // The first reply is prose, not a judgment, so the own-key path asks again. Both calls are
    // booked to the outbound stage, but the scan budget counts one.
    void ownKeyRetriesAnUnparseableReply()
    {
        test::FakeModelServer server;
        const QString route = QStringLiteral("/v1/chat/completions");
        server.script(route, 200, test::FakeModelServer::chatCompletionsReply("Sure! It's a task."));
        server.script(route, 200, test::FakeModelServer::chatCompletionsReply(test::judgmentText()));
        KeychainStore::set("sk-own", keychainAccount(AIProvider::openai));

        const std::optional<Raw> judged =
            drive(judgeOutbound(promise, "Sam", {}, std::nullopt, ProviderKey::stored(AIProvider::openai)));

        QVERIFY(judged);
        QCOMPARE(server.requests(route).size(), 2);
        QCOMPARE(CloudBudget::loadDay(clock().now()).byStage.value("outbound").calls, 2);
        QCOMPARE(CloudBudget::shared().scanCalls(), 1);
    }

    // Both rows make two attempts. Only the unparseable reply is counted as a fallthrough and
    // reported; a 400 sets a reason without a fallthrough or a report.
    void proxyFailuresAreRecordedAfterTheSecondAttempt_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fallthrough");
        QTest::addColumn<int>("reportCount");
        QTest::newRow("unparseable") << test::FakeModelServer::anthropicReply("no idea") << 200 << "unparseable" << 1;
        QTest::newRow("bad request") << QByteArray("{}") << 400 << QString() << 0;
    }

    void proxyFailuresAreRecordedAfterTheSecondAttempt()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, fallthrough);
        QFETCH(int, reportCount);
        test::FakeModelServer server;
        server.script(test::proxyRoute, status, body);

        QVERIFY(!drive(judgeViaProxy(server.url())));

        QCOMPARE(server.requests().size(), 2);
        if (fallthrough.isEmpty()) {
            QVERIFY(outboundCaptureState().fallthroughCounts().isEmpty());
            QVERIFY(outboundCaptureState().reason());
        } else {
            QCOMPARE(outboundCaptureState().fallthroughCounts(), (QMap<QString, qint64>{{fallthrough, 1}}));
        }
        // The inbound filter's state, which decides the scan's cursor, is
        // left alone.
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
        QVERIFY(!ManagedProxyState::shared().reason());
        QCOMPARE(reports().size(), reportCount);
        if (reportCount)
            QCOMPARE(reports().first().context.value("stage"), QStringLiteral("judgment_outbound"));
    }

    // A refused connection is recorded as a network fallthrough, again only in the outbound state.
    void refusedConnectionsRecordNetwork()
    {
        QVERIFY(!drive(judgeViaProxy(test::refusingUrl())));
        QCOMPARE(outboundCaptureState().fallthroughCounts(), (QMap<QString, qint64>{{"network", 1}}));
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
    }

    // With no key stored, or with an empty key given even though one is stored, no request is made
    // and no scan call is counted.
    void ownKeyModeNeedsAKey_data()
    {
        QTest::addColumn<std::optional<QString>>("keyOverride");
        QTest::newRow("none stored") << std::optional<QString>();
        QTest::newRow("empty override beats a stored key") << std::optional<QString>("");
    }

    void ownKeyModeNeedsAKey()
    {
        QFETCH(std::optional<QString>, keyOverride);
        test::FakeModelServer server;
        // The stored key is written only in the override row, to show that the given empty key
        // wins over it.
        if (keyOverride)
            KeychainStore::set("sk-stored", keychainAccount(AIProvider::anthropic));
        const std::shared_ptr<ProviderKey> key = keyOverride ? ProviderKey::given(AIProvider::anthropic, *keyOverride)
                                                             : ProviderKey::stored(AIProvider::anthropic);
        QVERIFY(!drive(judgeOutbound(promise, "Sam", {}, std::nullopt, key)));
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(CloudBudget::shared().scanCalls(), 0);
    }

    // The user's own messages through the pipeline.
    void ownMessageVerdicts_data()
    {
        // The keyword forms make a task with no request, whatever the setting or route, while
        // "velmoo" is no keyword. A promise leads to a request only with capture on, a route and a
        // passing gate.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("captureOn");
        QTest::addColumn<bool>("route");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("requests");
        QTest::newRow("keyword with colon") << "  Velmo: renew the permit" << true << true << "renew the permit" << 0;
        QTest::newRow("keyword with em dash") << "velmo — call the bank" << false << false << "call the bank" << 0;
        QTest::newRow("keyword glued to a word") << "velmoo: call the bank" << false << false << "" << 0;
        QTest::newRow("capture off") << promise << false << true << "" << 0;
        QTest::newRow("capture on without a route") << promise << true << false << "" << 0;
        QTest::newRow("capture on, gate fails") << "Tomorrow at 3pm?" << true << true << "" << 0;
        QTest::newRow("capture on with a route") << promise << true << true << "send the deck invoice" << 1;
    }

    void ownMessageVerdicts()
    {
        QFETCH(QString, text);
        QFETCH(bool, captureOn);
        QFETCH(bool, route);
        QFETCH(QString, title);
        QFETCH(int, requests);
        test::FakeModelServer server;
        server.script(test::proxyRoute, 200, test::FakeModelServer::anthropicReply(test::judgmentText()));
        // The capture setting is stored in the defaults store under outboundCaptureKey.
        DefaultsStore::standard().setValue(QLatin1String(outboundCaptureKey), captureOn);
        ActionExtractor extractor;
        // Without managed set, the extractor has no route to a model.
        if (route)
            extractor.managed = test::managedFor(server.url());

        const ExtractedAction verdict = drive(judgeMessage(extractor, text, "Sam", {}, "Dana", true));

        QCOMPARE(server.requests().size(), requests);
        if (title.isEmpty()) {
            // Every row with no title must give exactly the info verdict for the trimmed text, at
            // confidence 0.1.
            QCOMPARE(verdict, ActionExtractor::infoVerdict(text.trimmed()));
            QCOMPARE(verdict.confidence, 0.1);
        } else {
            QVERIFY(verdict.actionable);
            QVERIFY2(verdict.title.contains(title), qPrintable(verdict.title));
            QVERIFY(!verdict.degraded);
        }
    }
};

VELMO_TEST_CLASS(OutboundCaptureTest)

#include "outbound_capture_test.moc"
