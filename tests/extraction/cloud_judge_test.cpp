#include "extraction/judges/cloud_judge.h"
#include "extraction/judges/judge_message.h"
#include "fake_model_server.h"
#include "fake_secret_store.h"
#include "foundation/keychain/keychain_store.h"
#include "judging_fixture.h"

#include <QJsonArray>
#include <QThread>
#include <QThreadPool>
#include <QtNumeric>

#include <vector>

using namespace velmo;
using namespace std::chrono_literals;
using Raw = ActionExtractor::RawModelJudgment;
using Pauses = QList<std::chrono::milliseconds>;

namespace {

const QString message = QStringLiteral("Can you send me the invoice for the deck repair?");

QCoro::Task<std::optional<Raw>> judgeViaProxy(const QUrl &base, CloudCallOptions options = {})
{
    return judgeInCloud(test::managedFor(base), message, QStringLiteral("+15551234567"), {}, QStringLiteral("Dana"),
                        options);
}

QCoro::Task<std::optional<Raw>> judgeWithOwnKey(AIProvider provider, std::optional<QString> keyOverride = std::nullopt)
{
    const std::shared_ptr<ProviderKey> key =
        keyOverride ? ProviderKey::given(provider, *keyOverride) : ProviderKey::stored(provider);
    return judgeInCloud(key, message, std::nullopt, {}, std::nullopt);
}

// An extractor on the user's own OpenAI key, read once for its run.
ActionExtractor ownKeyRun()
{
    ActionExtractor extractor;
    extractor.forceHeuristic = true;
    extractor.cloudProvider = AIProvider::openai;
    extractor.ownKey = ProviderKey::stored(AIProvider::openai);
    return extractor;
}

CloudBudget::ProviderUsage stageUsage(const QString &stage, const QDateTime &date)
{
    return CloudBudget::loadDay(date).byStage.value(stage);
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QByteArray>)

class CloudJudgeTest : public test::JudgingTestCase
{
    Q_OBJECT

    // The keychain lookups of the OpenAI key.
    QList<test::FakeSecretStore::Call> keyLookups()
    {
        QList<test::FakeSecretStore::Call> lookups = secrets().calls();
        lookups.removeIf([](const test::FakeSecretStore::Call &call) {
            return call.operation != test::FakeSecretStore::Operation::Lookup
                || call.account != keychainAccount(AIProvider::openai);
        });
        return lookups;
    }

private slots:
    void busyProxyIsRetriedUnderOneRequestId()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, 503, "{}");
        server.script(test::proxyRoute, 503, "{}");
        server.script(test::proxyRoute, 200, test::FakeModelServer::anthropicReply(test::judgmentText(), 900, 40));

        Pauses pauses;
        const std::optional<Raw> judgment = drive(judgeViaProxy(server.url()), &pauses);

        QVERIFY(judgment);
        QCOMPARE(judgment->title, QStringLiteral("send the deck invoice"));
        QCOMPARE(pauses, (Pauses{500ms, 2000ms}));
        const QList<test::RecordedRequest> requests = server.requests(test::proxyRoute);
        QCOMPARE(requests.size(), 3);
        const QByteArray requestId = requests.first().header("x-velmo-request-id");
        QVERIFY(!requestId.isEmpty());
        for (const test::RecordedRequest &request : requests)
            QCOMPARE(request.header("x-velmo-request-id"), requestId);
        const CloudBudget::ProviderUsage usage = stageUsage(QStringLiteral("judgment"), clock().now());
        QCOMPARE(usage.calls, 1);
        QCOMPARE(usage.inTokens, 900);
        QCOMPARE(CloudBudget::shared().scanCalls(), 1);
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
    }

    void proxyRequestCarriesTheJudgmentBody_data()
    {
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<QByteArray>("cacheHeader");
        QTest::newRow("every 15 minutes") << ScanCadence::every15Min << QByteArray("1h");
        QTest::newRow("hourly") << ScanCadence::hourly << QByteArray();
        QTest::newRow("three times a day") << ScanCadence::thrice << QByteArray();
    }

    void proxyRequestCarriesTheJudgmentBody()
    {
        QFETCH(ScanCadence, cadence);
        QFETCH(QByteArray, cacheHeader);
        VelmoSettings settings = VelmoSettings::load();
        settings.scanCadence = cadence;
        VelmoSettings::save(settings);
        test::FakeModelServer server;
        server.script(test::proxyRoute, 200, test::FakeModelServer::anthropicReply(test::judgmentText()));

        QVERIFY(drive(judgeViaProxy(server.url())));

        const test::RecordedRequest request = server.requests(test::proxyRoute).first();
        QCOMPARE(request.header("x-velmo-cache-ttl"), cacheHeader);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-jwt"));
        QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
        const QJsonObject body = request.json().object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-sonnet-5"));
        QCOMPARE(body.value("stage").toString(), QStringLiteral("judgment"));
        QCOMPARE(body.value("max_tokens").toInteger(), 1024);
        QVERIFY(body.value("system").toString().startsWith(QStringLiteral("You screen iMessages the USER received")));
        QVERIFY(body.value("system").toString().endsWith(QStringLiteral("is NOT sufficient; most social chatter ends in one.")));
        QCOMPARE(body.value("user").toString(),
                 buildJudgmentPrompt(message, QStringLiteral("+15551234567"), {}, QStringLiteral("Dana")));
    }

    void failedStatusesAreRetriedOnlyWhenBusy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("429") << 429 << 3;
        QTest::newRow("502") << 502 << 3;
        QTest::newRow("503") << 503 << 3;
        QTest::newRow("504") << 504 << 3;
        QTest::newRow("522") << 522 << 3;
        QTest::newRow("400") << 400 << 1;
        QTest::newRow("401") << 401 << 1;
        QTest::newRow("500") << 500 << 1;
    }

    void failedStatusesAreRetriedOnlyWhenBusy()
    {
        QFETCH(int, status);
        QFETCH(int, requests);
        test::FakeModelServer server;
        server.script(test::proxyRoute, status, R"({"error":"nope"})");

        QVERIFY(!drive(judgeViaProxy(server.url())));

        QCOMPARE(server.requests().size(), requests);
        // The last failed reply alone reaches the classification.
        QVERIFY(ManagedProxyState::shared().reason());
        QVERIFY(ManagedProxyState::shared().fallthroughCounts().isEmpty());
        QCOMPARE(stageUsage(QStringLiteral("judgment"), clock().now()).calls, 0);
    }

    // A connection refused three times: three log lines that name the code
    // but never the address, one "network" fall-through, and the keyword
    // verdict marked degraded.
    void refusedConnectionsFallThroughToDegradedKeywords()
    {
        ActionExtractor extractor;
        extractor.managed = test::managedFor(test::refusingUrl());

        const ExtractedAction verdict =
            drive(judgeMessage(extractor, message, std::nullopt, {}, std::nullopt, false));

        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Heuristic);
        QVERIFY(verdict.degraded);
        const QStringList lines = logLinesWith(QStringLiteral("cloud judgment attempt"));
        QCOMPARE(lines.size(), 3);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const QString line = lines.at(attempt - 1);
            QVERIFY2(line.contains(QStringLiteral("⚠️ cloud judgment attempt %1/3 failed — URLError -1004 (").arg(attempt)),
                     qPrintable(line));
            QVERIFY(!line.contains(QStringLiteral("127.0.0.1")));
            QVERIFY(!line.contains(QStringLiteral("user-jwt")));
        }
        QCOMPARE(ManagedProxyState::shared().fallthroughCounts(), (QMap<QString, qint64>{{"network", 1}}));
        QCOMPARE(ManagedProxyState::shared().errorCodes(), (QMap<qint64, qint64>{{-1004, 3}}));
    }

    // The Gemini key travels in the address: a failed transfer must not
    // carry it into the log.
    void transportFailuresNeverLogTheKey()
    {
        const QByteArray saved = qgetenv("VELMO_GEMINI_BASE_URL");
        qputenv("VELMO_GEMINI_BASE_URL", test::refusingUrl().toString().toUtf8());

        QVERIFY(!drive(judgeWithOwnKey(AIProvider::gemini, QStringLiteral("AIzaSecretKey"))));
        qputenv("VELMO_GEMINI_BASE_URL", saved);

        const QStringList lines = logLinesWith(QStringLiteral("cloud judgment attempt"));
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QStringLiteral("AIzaSecretKey")) && !line.contains(QStringLiteral("key=")),
                     qPrintable(line));
        // The own-key route counts nothing in the proxy state.
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
        QVERIFY(ManagedProxyState::shared().errorCodes().isEmpty());
    }

    void unusableReplyIsBookedAndReported_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("prose") << test::FakeModelServer::anthropicReply("I think this is a task.", 300, 20);
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("5 MB of text") << test::FakeModelServer::anthropicReply(QString(5 * 1024 * 1024, u'x'), 300, 20);
    }

    void unusableReplyIsBookedAndReported()
    {
        QFETCH(QByteArray, body);
        test::FakeModelServer server;
        server.script(test::proxyRoute, test::ScriptedResponse::text(body));

        QVERIFY(!drive(judgeViaProxy(server.url())));

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(stageUsage(QStringLiteral("judgment"), clock().now()).calls, 1);
        QCOMPARE(ManagedProxyState::shared().fallthroughCounts(), (QMap<QString, qint64>{{"unparseable", 1}}));
        QCOMPARE(reports().size(), 1);
        const ErrorLogInsert report = reports().first();
        QCOMPARE(report.subsystem, QStringLiteral("proxy"));
        QCOMPARE(report.message, QStringLiteral("unparseable_judgment"));
        QCOMPARE(report.severity, QStringLiteral("warning"));
        QCOMPARE(report.context.value("stage"), QStringLiteral("judgment"));
    }

    void ownKeyRouteRecordsOnlyUsage()
    {
        test::FakeModelServer server;
        server.script(test::messagesRoute, 200, test::FakeModelServer::anthropicReply("not json at all"));
        KeychainStore::set("sk-ant-own", keychainAccount(AIProvider::anthropic));

        QVERIFY(!drive(judgeWithOwnKey(AIProvider::anthropic)));

        QCOMPARE(server.requests(test::messagesRoute).first().header("x-api-key"), QByteArray("sk-ant-own"));
        QCOMPARE(stageUsage(QStringLiteral("judgment"), clock().now()).calls, 1);
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
        QVERIFY(reports().isEmpty());
    }

    void replyWithoutTokenCountsBooksACallOfZeroTokens()
    {
        test::FakeModelServer server;
        const QJsonObject reply{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", test::judgmentText()}}}}};
        server.script(test::proxyRoute, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact));

        QVERIFY(drive(judgeViaProxy(server.url())));

        const CloudBudget::ProviderUsage usage = stageUsage(QStringLiteral("judgment"), clock().now());
        QCOMPARE(usage.calls, 1);
        QCOMPARE(usage.inTokens, 0);
        QCOMPARE(usage.costUSD, 0.0);
    }

    void ownKeyWithoutUsableKeySendsNothing_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::newRow("nothing stored") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>("");
        QTest::newRow("not UTF-8") << std::optional<QByteArray>("\xff\xfe\xfd");
    }

    void ownKeyWithoutUsableKeySendsNothing()
    {
        QFETCH(std::optional<QByteArray>, stored);
        test::FakeModelServer server;
        if (stored)
            KeychainStore::set(*stored, keychainAccount(AIProvider::openai));

        QVERIFY(!drive(judgeWithOwnKey(AIProvider::openai)));

        QVERIFY(server.requests().isEmpty());
        QCOMPARE(CloudBudget::shared().scanCalls(), 0);
    }

    void keyOverrideReplacesTheStoredKey()
    {
        test::FakeModelServer server;
        server.script(QStringLiteral("/v1/chat/completions"), 200,
                      test::FakeModelServer::chatCompletionsReply(test::judgmentText()));
        KeychainStore::set("sk-stored", keychainAccount(AIProvider::openai));

        QVERIFY(drive(judgeWithOwnKey(AIProvider::openai, QStringLiteral("sk-override"))));

        const test::RecordedRequest request = server.requests().first();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-override"));
        QCOMPARE(request.json()["model"].toString(), QStringLiteral("gpt-4.1"));
        QCOMPARE(CloudBudget::loadDay(clock().now()).byProvider.value("openai").calls, 1);
    }

    void refusedBudgetSendsNothing()
    {
        test::FakeModelServer server;
        for (qint64 i = 0; i < CloudBudget::scanCallLimit; ++i)
            CloudBudget::shared().admit(clock().now());

        QVERIFY(!drive(judgeViaProxy(server.url())));

        QVERIFY(server.requests().isEmpty());
        QCOMPARE(ManagedProxyState::shared().fallthroughCounts(), (QMap<QString, qint64>{{"breaker", 1}}));
    }

    void tokenTrippedDuringAPauseSendsNoFurtherRequest()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, 503, "{}");
        CancelToken cancel;

        QCoro::Task<std::optional<Raw>> judging = judgeViaProxy(server.url(), {30s, cancel});
        QVERIFY(server.http().waitForRequests(1));
        QTRY_VERIFY(clock().nextDue());
        QCOMPARE(*clock().nextDue(), clock().now().addMSecs(500));
        cancel.cancel();
        QTRY_VERIFY(judging.isReady());
        QVERIFY(!QCoro::waitFor(std::move(judging)));

        clock().advance(10s);
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
    }

    void tokenTrippedInFlightAbortsTheRequest()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, test::ScriptedResponse::silent());
        CancelToken cancel;

        QCoro::Task<std::optional<Raw>> judging = judgeViaProxy(server.url(), {30s, cancel});
        QVERIFY(server.http().waitForRequests(1));
        cancel.cancel();
        QTRY_VERIFY(judging.isReady());
        QVERIFY(!QCoro::waitFor(std::move(judging)));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!ManagedProxyState::shared().hasFallthroughs());
    }

    void silentProxyTimesOutOnEveryAttempt()
    {
        test::FakeModelServer server;
        server.script(test::proxyRoute, test::ScriptedResponse::silent());

        QVERIFY(!drive(judgeViaProxy(server.url(), {100ms, CancelToken()})));

        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(ManagedProxyState::shared().fallthroughCounts(), (QMap<QString, qint64>{{"network", 1}}));
        QCOMPARE(logLinesWith(QStringLiteral("URLError -1001")).size(), 3);
    }

    // A wave of judgments of one run asks the keychain once, off the main
    // thread.
    void aRunReadsTheKeyOnceOffTheMainThread()
    {
        test::FakeModelServer server;
        server.script(QStringLiteral("/v1/chat/completions"), 200,
                      test::FakeModelServer::chatCompletionsReply(test::judgmentText()));
        KeychainStore::set("sk-own", keychainAccount(AIProvider::openai));
        secrets().clearCalls();
        const ActionExtractor extractor = ownKeyRun();

        std::vector<QCoro::Task<ExtractedAction>> wave;
        for (int i = 0; i < 5; ++i)
            wave.push_back(judgeMessage(extractor, message, std::nullopt, {}, std::nullopt, false));
        for (QCoro::Task<ExtractedAction> &judging : wave)
            QCOMPARE(drive(std::move(judging)).judgedBy, ExtractedAction::Judge::Model);

        QCOMPARE(server.requests().size(), 5);
        const QList<test::FakeSecretStore::Call> reads = keyLookups();
        QCOMPARE(reads.size(), 1);
        QVERIFY(reads.first().thread != QThread::currentThread());
    }

    // A keyring that never answers holds the run's first calls up to the
    // deadline, once; the verdicts degrade, and the time-out is logged as
    // such rather than passing for a missing key.
    void aStalledKeychainCostsItsDeadlineOnce()
    {
        KeychainStore::set("sk-own", keychainAccount(AIProvider::openai));
        test::FakeModelServer server;
        secrets().clearCalls();
        secrets().hold(Keychain::DataProtection);
        const ActionExtractor extractor = ownKeyRun();

        std::vector<QCoro::Task<ExtractedAction>> wave;
        for (int i = 0; i < 3; ++i)
            wave.push_back(judgeMessage(extractor, message, std::nullopt, {}, std::nullopt, false));
        QTRY_COMPARE(secrets().heldCalls(), 1);
        QCOMPARE(clock().nextDue(), std::optional(clock().now().addMSecs(ProviderKey::defaultDeadline.count())));
        for (const QCoro::Task<ExtractedAction> &judging : wave)
            QVERIFY(!judging.isReady());
        clock().advance(ProviderKey::defaultDeadline);

        // The waiting calls resume from the event loop.
        for (QCoro::Task<ExtractedAction> &judging : wave) {
            QTRY_VERIFY(judging.isReady());
            QVERIFY(QCoro::waitFor(std::move(judging)).degraded);
        }
        // Later calls of the run do not wait again.
        QCoro::Task<ExtractedAction> later = judgeMessage(extractor, message, std::nullopt, {}, std::nullopt, false);
        QVERIFY(later.isReady());
        QVERIFY(!clock().nextDue());
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(CloudBudget::shared().scanCalls(), 0);
        QCOMPARE(logLinesWith(QStringLiteral("keychain did not answer in time")).size(), 1);

        secrets().release(Keychain::DataProtection);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(keyLookups().size(), 1);
    }

    void cloudVerdictBecomesAnAction_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<double>("expected");
        QTest::newRow("in range") << 0.8 << 0.8;
        QTest::newRow("above one") << 1.4 << 1.0;
        QTest::newRow("negative") << -0.3 << 0.0;
        QTest::newRow("not a number") << qQNaN() << 0.0;
    }

    void cloudVerdictBecomesAnAction()
    {
        QFETCH(double, confidence);
        QFETCH(double, expected);
        Raw judgment;
        judgment.actionable = true;
        judgment.replyWorthy = true;
        judgment.confidence = confidence;
        judgment.actionType = QStringLiteral("follow_up");
        judgment.title = QStringLiteral("  call the inspector \n");
        judgment.date = QStringLiteral("null");
        judgment.time = QStringLiteral(" 14:30 ");
        judgment.category = QStringLiteral("Work");

        const ExtractedAction action = actionFromCloudJudgment(judgment, QStringLiteral("call the inspector tomorrow"));

        QCOMPARE(action.confidence, expected);
        QCOMPARE(action.actionType, QStringLiteral("task"));
        QCOMPARE(action.title, QStringLiteral("call the inspector"));
        QCOMPARE(action.summary, action.title);
        QCOMPARE(action.date, std::optional<QString>(QStringLiteral("2026-01-16")));
        QCOMPARE(action.time, std::optional<QString>(QStringLiteral("14:30")));
        QVERIFY(action.replyWorthy);
        QCOMPARE(action.judgedBy, ExtractedAction::Judge::Model);
        QVERIFY(!action.degraded);
    }
};

VELMO_TEST_CLASS(CloudJudgeTest)

#include "cloud_judge_test.moc"
