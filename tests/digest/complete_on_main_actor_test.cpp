/*
 * Tests completeOnMainActor with an OpenAIProvider pointed at a fake model server. A successful
 * answer comes back as is and is booked both to the day's usage and to the scan tally. An HTTP
 * failure reaches the caller as ProviderError::http and books nothing. setUp clears the scan tally
 * and saves openai as the provider before each test.
 */
#include "digest/complete_on_main_actor.h"

#include "ai/cloud_budget.h"
#include "ai/openai_provider.h"
#include "fake_model_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class CompleteOnMainActorTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void answerIsBookedAsTheDigestsCall();
    void providerErrorPassesUnchangedAndBooksNothing();

protected:
    void setUp() override
    {
        // Zeroes the scan tally so each test counts only its own calls.
        CloudBudget::shared().resetScan();
        VelmoSettings settings;
        settings.provider = AIProvider::openai;
        VelmoSettings::save(settings);
    }

    ProviderResult<QString> complete()
    {
        const auto provider = std::make_shared<OpenAIProvider>(u"sk-test"_s, u"gpt-4o"_s);
        // waitFor blocks until the coroutine has finished, so the tests can check the server and
        // the budget straight after.
        return QCoro::waitFor(completeOnMainActor(u"system"_s, u"user"_s, provider));
    }
};

void CompleteOnMainActorTest::answerIsBookedAsTheDigestsCall()
{
    test::FakeModelServer server;
    server.script(u"/v1/chat/completions"_s, 200, test::FakeModelServer::chatCompletionsReply(u"plan"_s, 40, 7));

    const ProviderResult<QString> reply = complete();
    QVERIFY(reply.ok());
    QCOMPARE(reply.value(), u"plan"_s);
    QCOMPARE(server.requests().size(), 1);
    const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
    // The scripted reply reports 40 input and 7 output tokens, and one call is booked under the
    // stage "morning_velmo" and the provider "openai".
    QCOMPARE(day.byStage.value(u"morning_velmo"_s).calls, 1);
    QCOMPARE(day.byProvider.value(u"openai"_s).inTokens, 40);
    QCOMPARE(CloudBudget::shared().scanUsage().outTokens, 7);
}

void CompleteOnMainActorTest::providerErrorPassesUnchangedAndBooksNothing()
{
    test::FakeModelServer server;
    server.script(u"/v1/chat/completions"_s, 401, R"({"error":"bad key"})");

    const ProviderResult<QString> reply = complete();
    QVERIFY(!reply.ok());
    // The raw response body must reach the caller as the error text.
    QCOMPARE(reply.error(), std::optional(ProviderError::http(401, uR"({"error":"bad key"})"_s)));
    QCOMPARE(CloudBudget::loadDay(clock().now()), CloudBudget::DayUsage{});
    QCOMPARE(CloudBudget::shared().scanUsage().calls, 0);
}

VELMO_TEST_CLASS(CompleteOnMainActorTest)

#include "complete_on_main_actor_test.moc"
