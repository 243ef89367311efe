/*
 * Tests completeDigestAI and completeModulesAI against a fake server. When a provider is given,
 * the call goes straight to that provider's API, even if managed settings are passed, and nothing
 * is booked here. When the provider is null, the managed proxy is used with the user's JWT and
 * public key. Those calls are priced by date and booked to CloudBudget. The daily cap, cache TTL
 * and failure mapping are checked for both callers.
 */
#include "digest/digest_ai.h"

#include "digest_test_support.h"
#include "fake_model_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include "ai/anthropic_provider.h"
#include "ai/cloud_budget.h"
#include "platform/defaults_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(velmo::ScanCadence)

namespace {

const QString proxyRoute = u"/functions/v1/ai-proxy"_s;

// Builds a proxy body with one text block and usage counts, including cache-read and
// cache-creation tokens, so the booking arithmetic can be traced.
QByteArray proxyReply(const QString &text, qint64 in, qint64 out, qint64 cacheRead, qint64 cacheWrite)
{
    const QJsonObject body{
        {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}},
        {u"usage"_s, QJsonObject{{u"input_tokens"_s, in},
                                 {u"output_tokens"_s, out},
                                 {u"cache_read_input_tokens"_s, cacheRead},
                                 {u"cache_creation_input_tokens"_s, cacheWrite}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Loads the settings first so that changing the cadence keeps every other saved setting.
void saveCadence(ScanCadence cadence)
{
    VelmoSettings settings = VelmoSettings::load();
    settings.scanCadence = cadence;
    VelmoSettings::save(settings);
}

} // namespace

class DigestAITest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_server = std::make_unique<FakeModelServer>();
        // Points the managed configuration at the fake server, so proxy requests land where the
        // test can inspect them.
        m_managed = CloudProviderKit::ManagedAI{m_server->url(), u"user-jwt"_s, u"public-key"_s};
        CloudBudget::shared().resetScan();
    }
    void tearDown() override { m_server.reset(); }

    // managed=false passes no managed configuration at all. maxTokens defaults to 2000, the value
    // the proxy body check expects.
    velmo::Result<DigestCompletion, DigestAIError> digestCall(ChatProviderPtr provider, bool managed = true,
                                                              qint64 maxTokens = 2000)
    {
        return runTask(completeDigestAI(u"system"_s, u"user"_s, maxTokens, std::move(provider),
                                        managed ? std::optional(m_managed) : std::nullopt));
    }

    std::unique_ptr<FakeModelServer> m_server;
    CloudProviderKit::ManagedAI m_managed;

private slots:
    void ownKeyAloneAnswers()
    {
        const auto provider = std::make_shared<AnthropicProvider>(u"sk-own"_s, u"claude-sonnet-5"_s);
        // The replies are used in order: "hello" by the digest call, then "one" and "two" by the
        // two module calls.
        m_server->script(u"/v1/messages"_s, 200, FakeModelServer::anthropicReply(u"hello"_s, 10, 5));
        m_server->script(u"/v1/messages"_s, 200, FakeModelServer::anthropicReply(u"one"_s, 10, 5));
        m_server->script(u"/v1/messages"_s, 200, FakeModelServer::anthropicReply(u"two"_s, 20, 7));
        const auto result = digestCall(provider);
        QVERIFY(result.ok());
        QCOMPARE(result.value(), (DigestCompletion{u"hello"_s, 10, 5}));
        QVERIFY(m_server->requests(proxyRoute).isEmpty());
        // Own-key calls are booked by the generator at the end of its run.
        QCOMPARE(CloudBudget::loadDay(clock().now()), CloudBudget::DayUsage());
        QCOMPARE(CloudBudget::shared().scanCalls(), 0);

        const UsageBoxPtr box = std::make_shared<UsageBox>();
        // Both module calls share one box, so the usage adds up: 10+20=30 input and 5+7=12 output
        // tokens.
        QCOMPARE(runTask(completeModulesAI(u"s"_s, u"u"_s, provider, box, m_managed)).value(), u"one"_s);
        QCOMPARE(runTask(completeModulesAI(u"s"_s, u"u"_s, provider, box, m_managed)).value(), u"two"_s);
        QCOMPARE(box->inTokens, 30);
        QCOMPARE(box->outTokens, 12);
    }

    void ownKeyFailureKeepsTheProviderText()
    {
        const auto provider = std::make_shared<AnthropicProvider>(u"sk-own"_s, u"claude-sonnet-5"_s);
        m_server->script(u"/v1/messages"_s, 429, "slow down");
        const auto result = digestCall(provider);
        QVERIFY(!result.ok());
        // On failure only the provider's error text is kept, here the text of an HTTP 429 with
        // body "slow down".
        QCOMPARE(result.error().text, ProviderError::http(429, u"slow down"_s).text());
    }

    void proxyCallIsPricedAndBooked_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("cost");
        // The same reply is priced differently on each side of the price change, hence one row per
        // date.
        QTest::newRow("before the price change") << QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) << 0.0014;
        QTest::newRow("from the price change") << QDateTime(QDate(2026, 9, 1), QTime(0, 0), Qt::UTC) << 0.0021;
    }

    void proxyCallIsPricedAndBooked()
    {
        QFETCH(QDateTime, now);
        QFETCH(double, cost);
        clock().setNow(now);
        m_server->script(proxyRoute, 200, proxyReply(u"sections"_s, 100, 50, 1000, 200));

        // A null provider forces the call through the managed proxy.
        const auto result = digestCall(nullptr, true, 2000);
        QVERIFY(result.ok());
        QCOMPARE(result.value(), (DigestCompletion{u"sections"_s, 100, 50}));

        const RecordedRequest request = m_server->requests(proxyRoute).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-jwt"));
        QCOMPARE(request.header("apikey"), QByteArray("public-key"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(request.header("x-velmo-request-id").isEmpty());
        // The model and the stage "premium" are chosen by the code, not the caller. max_tokens
        // carries the caller's 2000.
        QCOMPARE(request.json().object(), (QJsonObject{{u"model"_s, u"claude-sonnet-5"_s},
                                                       {u"system"_s, u"system"_s},
                                                       {u"user"_s, u"user"_s},
                                                       {u"max_tokens"_s, 2000},
                                                       {u"stage"_s, u"premium"_s}}));

        const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
        const CloudBudget::ProviderUsage booked = day.byStage.value(u"morning_velmo"_s);
        QCOMPARE(day.byProvider.keys(), QStringList{u"anthropic"_s});
        QCOMPARE(day.byProvider.value(u"anthropic"_s), booked);
        QCOMPARE(booked.calls, 1);
        // The booked input is 100 plain + 1000 cache-read + 200 cache-write = 1300, while the
        // returned completion reports only the 100.
        QCOMPARE(booked.inTokens, 1300);
        QCOMPARE(booked.outTokens, 50);
        QCOMPARE(booked.cacheReadTokens, 1000);
        QCOMPARE(booked.cacheWriteTokens, 200);
        // The cost is a floating-point sum, so it is compared within a tolerance.
        QVERIFY(std::abs(booked.costUSD - cost) < 1e-12);
    }

    void cacheHeaderFollowsTheCadence_data()
    {
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<QByteArray>("header");
        // Scans every 15 minutes ask for a one-hour cache. Hourly scans send no TTL header.
        QTest::newRow("every 15 minutes") << ScanCadence::every15Min << QByteArray("1h");
        QTest::newRow("hourly") << ScanCadence::hourly << QByteArray();
    }

    void cacheHeaderFollowsTheCadence()
    {
        QFETCH(ScanCadence, cadence);
        QFETCH(QByteArray, header);
        saveCadence(cadence);
        const UsageBoxPtr box = std::make_shared<UsageBox>();
        QVERIFY(runTask(completeModulesAI(u"s"_s, u"u"_s, nullptr, box, m_managed)).ok());
        const RecordedRequest request = m_server->requests(proxyRoute).value(0);
        QCOMPARE(request.header("x-velmo-cache-ttl"), header);
        // Module calls send max_tokens 1200, whatever the digest limit is.
        QCOMPARE(request.json().object().value(u"max_tokens"_s).toInt(), 1200);
        QCOMPARE(box->inTokens, 10);
        QCOMPARE(box->outTokens, 5);
    }

    void proxyFailures_data()
    {
        QTest::addColumn<bool>("overBudget");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // The budget row expects no request at all, so its 200 status is never served. Code -4
        // marks the refusal.
        QTest::newRow("budget reached") << true << 200 << -4 << u"Daily AI budget reached."_s;
        QTest::newRow("401") << false << 401 << 401 << u"AI service error."_s;
        QTest::newRow("500") << false << 500 << 500 << u"AI service error."_s;
    }

    void proxyFailures()
    {
        QFETCH(bool, overBudget);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, text);
        if (overBudget) {
            CloudBudget::DayUsage spent;
            // Spends the whole daily cap on anthropic, so the next managed call is refused before
            // it is sent.
            spent.byProvider[u"anthropic"_s].costUSD = CloudBudget::dailyCapUSD();
            CloudBudget::saveDay(spent, clock().now());
        }
        const CloudBudget::DayUsage before = CloudBudget::loadDay(clock().now());
        m_server->script(proxyRoute, status, proxyReply(u"x"_s, 1, 1, 0, 0));

        const auto digest = digestCall(nullptr);
        QVERIFY(!digest.ok());
        // Both callers report the same code and text and differ only in the label: VelmoAI for the
        // digest, VelmoPlus for modules.
        QCOMPARE(digest.error(), (DigestAIError{u"VelmoAI"_s, code, text}));
        const UsageBoxPtr box = std::make_shared<UsageBox>();
        const auto modules = runTask(completeModulesAI(u"s"_s, u"u"_s, nullptr, box, m_managed));
        QVERIFY(!modules.ok());
        QCOMPARE(modules.error(), (DigestAIError{u"VelmoPlus"_s, code, text}));
        QCOMPARE(velmoPlusCallFailure(modules.error()).text, text);

        // Over budget, nothing reaches the server. Otherwise, the digest call and the module call
        // each send one request.
        QCOMPARE(m_server->requests(proxyRoute).size(), overBudget ? 0 : 2);
        // A failed call must leave the day's booking exactly as it was.
        QCOMPARE(CloudBudget::loadDay(clock().now()), before);
        QCOMPARE(box->inTokens + box->outTokens, 0);
    }
};

VELMO_TEST_CLASS(DigestAITest)
#include "digest_ai_test.moc"
