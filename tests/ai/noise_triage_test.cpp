#include "ai/cloud_budget.h"
#include "ai/noise_triage.h"
#include "ai_test_types.h"
#include "fake_model_server.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QTest>

using namespace velmo;

namespace {

const QString proxyRoute = QStringLiteral("/functions/v1/ai-proxy");
const QString messagesRoute = QStringLiteral("/v1/messages");

QList<TriageUnit> fiveUnits()
{
    return {{10, "can you call the plumber"}, {11, "ok"}, {12, "meeting thurs 3"}, {13, "did you pay?"}, {14, "lol"}};
}

CloudProviderKit::ManagedAI managedFor(const QUrl &base)
{
    return {base, QStringLiteral("jwt"), QStringLiteral("anon")};
}

QSet<qint64> triage(QList<TriageUnit> units, std::optional<AIProvider> provider,
                    std::optional<CloudProviderKit::ManagedAI> managed)
{
    CloudRoute route;
    if (managed)
        route = CloudRoute(*managed);
    else if (provider)
        route = CloudRoute(ProviderKey::stored(*provider));
    return QCoro::waitFor(triageNoiseUnits(std::move(units), std::move(route)));
}

CloudBudget::ProviderUsage triageUsage(const QDateTime &date)
{
    return CloudBudget::loadDay(date).byStage.value(QStringLiteral("triage"));
}

} // namespace

class NoiseTriageTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void promptNumbersUnitsOnOneLineEach();
    void systemPromptIsTwelveLines();
    void parseNoiseNumbers_data();
    void parseNoiseNumbers();
    void proxyAnswerDropsTheListedUnitsAndBooksOneCall();
    void ownAnthropicKeySendsTheDirectRequest();
    void nothingIsDroppedWithoutARoute_data();
    void nothingIsDroppedWithoutARoute();
    void refusedOrFailedCallsDropNothing_data();
    void refusedOrFailedCallsDropNothing();
    void callFinishingAfterMidnightIsBookedOnTheNewDay();

protected:
    void setUp() override
    {
        CloudBudget::shared().resetScan();
        KeychainStore::resetForTesting();
    }
};

void NoiseTriageTest::promptNumbersUnitsOnOneLineEach()
{
    QCOMPARE(buildTriagePrompt({{7, "ok"}, {3, "  can you call\nthe plumber\n"}}),
             QStringLiteral("Messages:\n1. ok\n2. can you call the plumber\n\n"
                            "Return ONLY the JSON array of the numbers that are pure noise."));
}

void NoiseTriageTest::systemPromptIsTwelveLines()
{
    const QStringList lines = triageSystemPrompt().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 12);
    QVERIFY(lines.first().startsWith(QStringLiteral("You are a FAST first-pass filter")));
    QVERIFY(lines.at(2).contains(QStringLiteral("a bare 👍), a pure greeting")));
    QCOMPARE(lines.at(9), QStringLiteral("NOISE examples: \"ok\", \"lol\", \"thanks!!\", \"omw\", \"😂\", \"sounds good see you then\"."));
    QVERIFY(lines.last().endsWith(QStringLiteral("If nothing is pure noise, respond with [].")));
    for (int empty : {1, 3, 5, 7, 10})
        QVERIFY(lines.at(empty).isEmpty());
}

void NoiseTriageTest::parseNoiseNumbers_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QSet<qint64>>("noise");
    QTest::newRow("two of five") << "[2,5]" << QSet<qint64>{11, 14};
    QTest::newRow("first [ to last ]") << "Noise: [1, 3] and [4]" << QSet<qint64>{10, 12, 13};
    QTest::newRow("empty list") << "[]" << QSet<qint64>{};
    QTest::newRow("no brackets") << "2, 5" << QSet<qint64>{};
    QTest::newRow("] before [") << "] 2 [" << QSet<qint64>{};
    QTest::newRow("out of range") << "[0, 6, 2]" << QSet<qint64>{11};
    QTest::newRow("signs and points separate") << "[-2, 1.5]" << QSet<qint64>{11, 10, 14};
    QTest::newRow("cut off before ]") << "[1, 2, 3" << QSet<qint64>{};
    QTest::newRow("duplicates collapse") << "[3,3,3]" << QSet<qint64>{12};
    QTest::newRow("other scripts are no numbers") << "[١, ２, ², 4]" << QSet<qint64>{13};
    QTest::newRow("too large") << "[99999999999999999999999, 1]" << QSet<qint64>{10};
}

void NoiseTriageTest::parseNoiseNumbers()
{
    QFETCH(QString, reply);
    QFETCH(QSet<qint64>, noise);
    QCOMPARE(velmo::parseNoiseNumbers(reply, {10, 11, 12, 13, 14}), noise);
}

void NoiseTriageTest::proxyAnswerDropsTheListedUnitsAndBooksOneCall()
{
    test::FakeModelServer server;
    server.script(proxyRoute, 200, test::FakeModelServer::anthropicReply("[2,5]", 400, 6));
    const QDateTime now = clock().now();

    QCOMPARE(triage(fiveUnits(), std::nullopt, managedFor(server.url())), (QSet<qint64>{11, 14}));

    QCOMPARE(server.requests().size(), 1);
    const test::RecordedRequest request = server.requests(proxyRoute).first();
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer jwt"));
    QCOMPARE(request.header("x-velmo-cache-ttl"), QByteArray("1h"));
    QVERIFY(request.header("x-velmo-request-id").isEmpty());
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value("model").toString(), QStringLiteral("claude-haiku-4-5"));
    QCOMPARE(body.value("stage").toString(), QStringLiteral("triage"));
    QCOMPARE(body.value("max_tokens").toInteger(), 200);
    QCOMPARE(body.value("system").toString(), triageSystemPrompt());
    QCOMPARE(body.value("user").toString(), buildTriagePrompt(fiveUnits()));

    const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
    QCOMPARE(day.byProvider.value("anthropic").calls, 1);
    QCOMPARE(triageUsage(now).inTokens, 400);
    QCOMPARE(triageUsage(now).outTokens, 6);
    QCOMPARE(CloudBudget::shared().scanCalls(), 1);
}

void NoiseTriageTest::ownAnthropicKeySendsTheDirectRequest()
{
    test::FakeModelServer server;
    server.script(messagesRoute, 200, test::FakeModelServer::anthropicReply("noise: [1]"));
    KeychainStore::set("sk-ant-own", keychainAccount(AIProvider::anthropic));

    QCOMPARE(triage(fiveUnits(), AIProvider::anthropic, std::nullopt), QSet<qint64>{10});
    const test::RecordedRequest request = server.requests(messagesRoute).first();
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-own"));
    QCOMPARE(request.json()["model"].toString(), QStringLiteral("claude-haiku-4-5"));
    QCOMPARE(request.json()["max_tokens"].toInteger(), 200);
    QCOMPARE(triageUsage(clock().now()).calls, 1);
}

void NoiseTriageTest::nothingIsDroppedWithoutARoute_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<std::optional<AIProvider>>("provider");
    QTest::addColumn<bool>("storeKey");
    QTest::newRow("no units") << QList<qint64>{} << std::optional(AIProvider::anthropic) << true;
    QTest::newRow("openai, no proxy") << QList<qint64>{1} << std::optional(AIProvider::openai) << true;
    QTest::newRow("no provider, no proxy") << QList<qint64>{1} << std::optional<AIProvider>() << true;
    QTest::newRow("anthropic without a key") << QList<qint64>{1} << std::optional(AIProvider::anthropic) << false;
}

void NoiseTriageTest::nothingIsDroppedWithoutARoute()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(std::optional<AIProvider>, provider);
    QFETCH(bool, storeKey);
    test::FakeModelServer server;
    server.script(messagesRoute, 200, test::FakeModelServer::anthropicReply("[1]"));
    if (storeKey)
        KeychainStore::set("sk-ant", keychainAccount(AIProvider::anthropic));
    QList<TriageUnit> units;
    for (qint64 id : ids)
        units.append({id, "ok"});

    QCOMPARE(triage(units, provider, std::nullopt), QSet<qint64>{});
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(CloudBudget::shared().scanCalls(), 0);
}

void NoiseTriageTest::refusedOrFailedCallsDropNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("booked");
    QTest::newRow("daily cap reached") << "cap" << 0 << 0;
    QTest::newRow("scan limit reached") << "limit" << 0 << 0;
    QTest::newRow("status 201") << "201" << 1 << 0;
    QTest::newRow("status 500") << "500" << 1 << 0;
    QTest::newRow("transfer fails") << "closed" << 0 << 0;
    QTest::newRow("200 without a list") << "nolist" << 1 << 1;
}

void NoiseTriageTest::refusedOrFailedCallsDropNothing()
{
    QFETCH(QString, failure);
    QFETCH(int, requests);
    QFETCH(int, booked);
    auto server = std::make_unique<test::FakeModelServer>();
    CloudProviderKit::ManagedAI managed = managedFor(server->url());
    const QDateTime now = clock().now();
    if (failure == "cap") {
        DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), 0.05);
        CloudBudget::shared().recordUsage(AIProvider::openai, "gpt-4o", "judgment", 1000000, 0, 0, 0, now);
    } else if (failure == "limit") {
        for (int i = 0; i < 200; ++i)
            CloudBudget::shared().admit(now);
    } else if (failure == "201" || failure == "500") {
        server->script(proxyRoute, failure.toInt(), test::FakeModelServer::anthropicReply("[1,2]"));
    } else if (failure == "closed") {
        server.reset(); // nothing listens any more
    } else if (failure == "nolist") {
        server->script(proxyRoute, 200, test::FakeModelServer::anthropicReply("1 and 2"));
    }

    QCOMPARE(triage(fiveUnits(), AIProvider::anthropic, managed), QSet<qint64>{});
    QCOMPARE(server ? server->requests().size() : 0, requests);
    QCOMPARE(triageUsage(now).calls, booked);
}

void NoiseTriageTest::callFinishingAfterMidnightIsBookedOnTheNewDay()
{
    test::FakeModelServer server;
    server.script(proxyRoute, 200, test::FakeModelServer::anthropicReply("[1]"));
    const QDateTime beforeMidnight(QDate(2026, 1, 15), QTime(23, 59, 59), Qt::UTC);
    clock().setNow(beforeMidnight);
    connect(&server, &test::FakeModelServer::requestReceived, this, [this] { clock().setNow(clock().now().addSecs(2)); });

    QCOMPARE(triage(fiveUnits(), std::nullopt, managedFor(server.url())), QSet<qint64>{10});
    QCOMPARE(triageUsage(beforeMidnight).calls, 0);
    QCOMPARE(triageUsage(beforeMidnight.addSecs(2)).calls, 1);
}

VELMO_TEST_CLASS(NoiseTriageTest)
#include "noise_triage_test.moc"
