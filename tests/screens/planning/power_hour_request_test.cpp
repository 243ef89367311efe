#include "screens/planning/power_hour_request.h"

#include "ai/cloud_budget.h"
#include "manual_clock.h"
#include "planning_fixture.h"
#include "test_case.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

const QString proxyRoute = u"/functions/v1/ai-proxy"_s;
const QByteArray planReply = R"({"items":[{"title":"Call Mom","why":"from the car","minutes":10}]})";
const PowerHourPlan callMom{{{u"Call Mom"_s, u"from the car"_s, 10}}, std::nullopt};
const QList<PowerHourTask> tasks{{u"Call Mom"_s, std::nullopt, u"Velmo"_s}};

void useProxy(ScanCadence cadence = ScanCadence::hourly, AIFilterTier tier = AIFilterTier::cloudAI)
{
    VelmoSettings settings;
    settings.filterTier = tier;
    settings.useByokAdvanced = false;
    settings.scanCadence = cadence;
    VelmoSettings::save(settings);
}

// Runs one request to its end on the event loop, or until the wait bound.
struct Run
{
    std::optional<PowerHourResult> result;

    static QCoro::Task<> drive(Run *run, std::optional<QString> token, bool demoAccount = false)
    {
        run->result = co_await PowerHourRequest::fetchPlan(std::move(token), u"in the car"_s, 20, tasks, demoAccount);
    }
    bool finished() { return QTest::qWaitFor([this] { return result.has_value(); }, 10000); }
};

} // namespace

// Power Hour requests against the fake vendor and proxy.
class PowerHourRequestTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_harness = std::make_unique<AppStateHarness>();
        m_savedBackend = qgetenv("VELMO_BACKEND_URL");
        m_savedKey = qgetenv("VELMO_BACKEND_PUBLIC_KEY");
        qputenv("VELMO_BACKEND_URL", m_harness->models.url().toString().toUtf8());
        qputenv("VELMO_BACKEND_PUBLIC_KEY", "public-key");
        CloudBudget::shared().resetScan();
    }
    void tearDown() override
    {
        qputenv("VELMO_BACKEND_URL", m_savedBackend);
        qputenv("VELMO_BACKEND_PUBLIC_KEY", m_savedKey);
        m_harness.reset();
    }

    std::optional<QString> token() const { return m_harness->state->supabase().currentAccessToken(); }

    PowerHourResult fetch(std::optional<QString> accessToken, bool demoAccount = false)
    {
        Run run;
        auto task = Run::drive(&run, std::move(accessToken), demoAccount);
        if (!run.finished())
            return PowerHourError{u"test"_s, 0, u"never ended"_s};
        return *run.result;
    }

    FakeModelServer &models() { return m_harness->models; }

private slots:
    void ownKeyWinsOverTheProxy()
    {
        useOwnKey();
        models().script(anthropicRoute, 200, FakeModelServer::anthropicReply(QString::fromUtf8(planReply)));
        QVERIFY(token());
        QCOMPARE(fetch(token()), std::optional(callMom));
        QCOMPARE(models().requests(anthropicRoute).size(), 1);
        QVERIFY(models().requests(proxyRoute).isEmpty());
        // Booked as the shared chat call books it.
        QVERIFY(CloudBudget::loadDay(clock().now()).byStage.contains(u"morning_velmo"_s));
    }

    void missingRoutes_data()
    {
        QTest::addColumn<AIFilterTier>("tier");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("demoAccount");
        QTest::addColumn<QString>("text");
        QTest::newRow("no Cloud AI, signed in")
            << AIFilterTier::smartFilter << true << false
            << u"Power Hour needs Cloud AI. Switch the filter engine to Cloud AI in Settings, or add a provider key."_s;
        QTest::newRow("Cloud AI, signed out")
            << AIFilterTier::cloudAI << false << false
            << u"Sign in to Velmo (or add a provider key in Settings) to use Power Hour."_s;
        // Signed in with a token, yet the proxy is not asked.
        const QString demo = u"The demo account has no AI model, so Power Hour can't plan here. Add a provider key "
                             "in Settings to try it."_s;
        QTest::newRow("Cloud AI, the demonstration") << AIFilterTier::cloudAI << true << true << demo;
        QTest::newRow("no Cloud AI, the demonstration") << AIFilterTier::smartFilter << true << true << demo;
    }

    void missingRoutes()
    {
        QFETCH(AIFilterTier, tier);
        QFETCH(bool, signedIn);
        QFETCH(bool, demoAccount);
        QFETCH(QString, text);
        useProxy(ScanCadence::hourly, tier);
        const PowerHourResult result = fetch(signedIn ? token() : std::nullopt, demoAccount);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), PowerHourError::own(-1, text));
        QVERIFY(models().requests().isEmpty());
    }

    void proxyRequestCarriesFiveMembers_data()
    {
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<QByteArray>("cacheHeader");
        QTest::newRow("every 15 minutes") << ScanCadence::every15Min << QByteArray("1h");
        QTest::newRow("hourly") << ScanCadence::hourly << QByteArray();
    }

    void proxyRequestCarriesFiveMembers()
    {
        QFETCH(ScanCadence, cadence);
        QFETCH(QByteArray, cacheHeader);
        useProxy(cadence);
        models().script(proxyRoute, 200, FakeModelServer::anthropicReply(QString::fromUtf8(planReply)));
        QCOMPARE(fetch(token()), std::optional(callMom));

        const QList<RecordedRequest> sent = models().requests(proxyRoute);
        QCOMPARE(sent.size(), 1);
        const RecordedRequest &request = sent.first();
        QCOMPARE(request.header("Authorization"), "Bearer " + token()->toUtf8());
        QCOMPARE(request.header("apikey"), QByteArray("public-key"));
        QCOMPARE(request.header("x-velmo-cache-ttl"), cacheHeader);
        QVERIFY(request.header("x-request-id").isEmpty());
        const QJsonObject body = request.json().object();
        QCOMPARE(body.keys(), (QStringList{u"max_tokens"_s, u"model"_s, u"stage"_s, u"system"_s, u"user"_s}));
        QCOMPARE(body.value("model"_L1).toString(), u"claude-sonnet-5"_s);
        QCOMPARE(body.value("max_tokens"_L1).toInt(), 900);
        QCOMPARE(body.value("stage"_L1).toString(), u"power_hour"_s);
        QCOMPARE(body.value("system"_L1).toString(), powerHourSystemPrompt);
        QVERIFY(body.value("user"_L1).toString().startsWith(u"Situation: in the car\nTime budget: 20 minutes"_s));
        QCOMPARE(CloudBudget::shared().scanCalls(), 1);
    }

    void proxyStatusIsTheError()
    {
        useProxy();
        models().script(proxyRoute, 429, R"({"error":"slow down"})");
        const PowerHourResult result = fetch(token());
        QVERIFY(!result.ok());
        QCOMPARE(powerHourErrorText(result.error()), u"The AI service returned an error (429). Try again."_s);
        QCOMPARE(CloudBudget::shared().scanUsage().calls, 0);
    }

    void budgetAtItsCapSendsNothing()
    {
        useProxy();
        CloudBudget::DayUsage day;
        day.byProvider[u"anthropic"_s].costUSD = 1.0;
        CloudBudget::saveDay(day, clock().now());
        const PowerHourResult result = fetch(token());
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), PowerHourError::own(-4, u"Daily AI budget reached \u2014 try again tomorrow."_s));
        QVERIFY(models().requests().isEmpty());
    }

    void proxyUsageIsPricedAndBooked_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("cost");
        QTest::newRow("before the switch") << QDateTime(QDate(2026, 8, 31), QTime(23, 59, 59), QTimeZone::utc()) << 0.007;
        QTest::newRow("from the switch") << QDateTime(QDate(2026, 9, 1), QTime(0, 0), QTimeZone::utc()) << 0.0105;
    }

    void proxyUsageIsPricedAndBooked()
    {
        QFETCH(QDateTime, now);
        QFETCH(double, cost);
        clock().setNow(now);
        useProxy();
        models().script(proxyRoute, 200, FakeModelServer::anthropicReply(QString::fromUtf8(planReply), 1000, 500));
        QVERIFY(fetch(token()).ok());

        const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
        for (const CloudBudget::ProviderUsage &usage :
             {day.byProvider.value(u"anthropic"_s), day.byStage.value(u"power_hour"_s), CloudBudget::shared().scanUsage()}) {
            QCOMPARE(usage.calls, 1);
            QCOMPARE(usage.inTokens, 1000);
            QCOMPARE(usage.outTokens, 500);
            QVERIFY(qAbs(usage.costUSD - cost) < 1e-12);
        }
    }

    void unreadableBodyIsCountedAndMalformed()
    {
        useProxy();
        models().script(proxyRoute, 200, "not json");
        const PowerHourResult result = fetch(token());
        QVERIFY(!result.ok());
        QCOMPARE(result.error().code, -2);
        QCOMPARE(result.error().text, u"The AI response wasn't in the expected format. Try again."_s);
        QCOMPARE(CloudBudget::loadDay(clock().now()).byStage.value(u"power_hour"_s).calls, 1);
    }

    void silenceTimesOutAtFortyFiveSeconds_data()
    {
        QTest::addColumn<bool>("ownKey");
        QTest::newRow("own key") << true;
        QTest::newRow("proxy") << false;
    }

    void silenceTimesOutAtFortyFiveSeconds()
    {
        QFETCH(bool, ownKey);
        const QString route = ownKey ? anthropicRoute : proxyRoute;
        if (ownKey)
            useOwnKey();
        else
            useProxy();
        models().script(route, ScriptedResponse::silent());
        Run run;
        auto task = Run::drive(&run, token());
        QVERIFY(QTest::qWaitFor([&] { return models().requests(route).size() == 1; }, 10000));

        clock().advance(std::chrono::milliseconds(44999));
        QCoreApplication::processEvents();
        QVERIFY(!run.result);
        clock().advance(std::chrono::milliseconds(1));
        QVERIFY(run.finished());
        QVERIFY(!run.result->ok());
        QCOMPARE(run.result->error(),
                 PowerHourError::own(-3, u"Timed out waiting for the AI service. Check your connection and try "
                                         "again."_s));
        // The call was dropped, so nothing is booked.
        const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
        QVERIFY(day.byProvider.isEmpty());
        QCOMPARE(CloudBudget::shared().scanUsage().calls, 0);
    }

private:
    std::unique_ptr<AppStateHarness> m_harness;
    QByteArray m_savedBackend;
    QByteArray m_savedKey;
};

VELMO_TEST_CLASS(PowerHourRequestTest)

} // namespace velmo::test

#include "power_hour_request_test.moc"
