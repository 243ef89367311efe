/*
 * Tests the chat providers against a local fake model server. The tests cover how the own-key
 * provider is chosen from the settings and the keychain, the exact request each vendor receives,
 * and how HTTP, shape, decoding and transport failures become ProviderError values. They also
 * cover how completeAndRecordUsage books a completion in the cloud budget. Coroutines are driven
 * to completion with QCoro::waitFor, and setUp clears the scan budget and the keychain before each
 * test.
 */
#include "ai/anthropic_provider.h"
#include "ai/chat_provider.h"
#include "ai/cloud_budget.h"
#include "ai/gemini_provider.h"
#include "ai/openai_provider.h"
#include "ai/perplexity_provider.h"
#include "ai_test_types.h"
#include "closed_port.h"
#include "fake_model_server.h"
#include "fake_secret_store.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using namespace velmo;

namespace {

// These are the three settings the own-key lookup requires: the cloud tier, the advanced own-key
// flag and a provider. The tests switch them off one at a time.
VelmoSettings ownKeySettings(AIProvider provider)
{
    VelmoSettings settings;
    settings.provider = provider;
    settings.filterTier = AIFilterTier::cloudAI;
    settings.useByokAdvanced = true;
    return settings;
}

// The path under which the fake server records each vendor's request; recorded requests and
// scripted replies are keyed by it.
QString routeOf(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return QStringLiteral("/chat/completions");
    case AIProvider::anthropic: return QStringLiteral("/v1/messages");
    case AIProvider::openai: return QStringLiteral("/v1/chat/completions");
    case AIProvider::gemini: return QStringLiteral("/v1beta/openai/chat/completions");
    }
    return {};
}

// The default key is the one the header checks below expect.
ChatProviderPtr providerFor(AIProvider provider, const QString &key = QStringLiteral("sk-test"))
{
    const QString model = chatModel(provider);
    switch (provider) {
    case AIProvider::perplexity: return std::make_shared<PerplexityProvider>(key, model);
    case AIProvider::anthropic: return std::make_shared<AnthropicProvider>(key, model);
    case AIProvider::openai: return std::make_shared<OpenAIProvider>(key, model);
    case AIProvider::gemini: return std::make_shared<GeminiProvider>(key, model);
    }
    return nullptr;
}

ChatProviderPtr ownKeyProvider(const VelmoSettings &settings)
{
    // waitFor runs an event loop until the coroutine finishes, so the test reads the result
    // synchronously.
    return QCoro::waitFor(ownKeyChatProvider(settings));
}

ChatResult complete(const ChatProviderPtr &provider, const QString &system, const QString &user)
{
    return QCoro::waitFor(provider->complete(system, user));
}

} // namespace

class ChatProviderTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void ownKeyChatProviderFollowsTheSettings_data();
    void ownKeyChatProviderFollowsTheSettings();
    void ownKeyChatProviderNeedsAnOwnKey();
    void requestsMatchEachVendor_data();
    void requestsMatchEachVendor();
    void failuresRaiseProviderErrors_data();
    void failuresRaiseProviderErrors();
    void transferFailurePassesThrough();
    void completionIsBookedUnderTheProviderChosenAtTheEnd();
    void replyWithoutUsageIsBookedAtNoCost();
    void failedCompletionBooksNothing();

protected:
    void setUp() override
    {
        // Each test starts with no stored key and with zero scan calls, which
        // failedCompletionBooksNothing checks.
        CloudBudget::shared().resetScan();
        KeychainStore::resetForTesting();
    }
};

void ChatProviderTest::ownKeyChatProviderFollowsTheSettings_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<QString>("model");
    // The model each provider is expected to carry when it is made from the settings.
    QTest::newRow("perplexity") << AIProvider::perplexity << "sonar-pro";
    QTest::newRow("anthropic") << AIProvider::anthropic << "claude-sonnet-5";
    QTest::newRow("openai") << AIProvider::openai << "gpt-4o";
    QTest::newRow("gemini") << AIProvider::gemini << "gemini-2.0-flash";
}

void ChatProviderTest::ownKeyChatProviderFollowsTheSettings()
{
    QFETCH(AIProvider, provider);
    QFETCH(QString, model);
    // Whitespace is a key: the vendor judges it, not us.
    KeychainStore::set(" \t", keychainAccount(provider));
    const ChatProviderPtr made = ownKeyProvider(ownKeySettings(provider));
    QVERIFY(made);
    QCOMPARE(made->key(), QStringLiteral(" \t"));
    QCOMPARE(made->model(), model);
    // Each provider maps to its own concrete class; the last branch covers the fourth provider.
    const bool rightType = provider == AIProvider::perplexity ? bool(dynamic_cast<const PerplexityProvider *>(made.get()))
        : provider == AIProvider::anthropic                   ? bool(dynamic_cast<const AnthropicProvider *>(made.get()))
        : provider == AIProvider::openai                      ? bool(dynamic_cast<const OpenAIProvider *>(made.get()))
                                                              : bool(dynamic_cast<const GeminiProvider *>(made.get()));
    QVERIFY(rightType);
}

void ChatProviderTest::ownKeyChatProviderNeedsAnOwnKey()
{
    // With no key stored, the lookup yields null even though every setting is right.
    QVERIFY(!ownKeyProvider(ownKeySettings(AIProvider::openai)));
    KeychainStore::set("sk-1", keychainAccount(AIProvider::openai));
    VelmoSettings settings = ownKeySettings(AIProvider::openai);
    settings.useByokAdvanced = false;
    // A stored key alone is not enough: with the own-key flag off, the lookup still yields null.
    QVERIFY(!ownKeyProvider(settings));
    settings = ownKeySettings(AIProvider::openai);
    settings.filterTier = AIFilterTier::appleIntelligence;
    // Any tier other than the cloud one also yields null.
    QVERIFY(!ownKeyProvider(settings));
    // A provider is made only when the key is stored and all three settings are set.
    QVERIFY(ownKeyProvider(ownKeySettings(AIProvider::openai)));
    // Every read of the key waits on a worker, never on the caller's thread.
    for (const test::FakeSecretStore::Call &call : secrets().calls()) {
        // Only lookups are checked; the other recorded calls are not constrained by this test.
        if (call.operation == test::FakeSecretStore::Operation::Lookup)
            QVERIFY(call.thread != QThread::currentThread());
    }
}

void ChatProviderTest::requestsMatchEachVendor_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<QString>("system");
    QTest::newRow("perplexity") << AIProvider::perplexity << "plan";
    // An empty system prompt must still appear in the request.
    QTest::newRow("openai, empty system prompt still sent") << AIProvider::openai << QString();
    QTest::newRow("gemini") << AIProvider::gemini << "plan";
    QTest::newRow("anthropic") << AIProvider::anthropic << "plan";
    QTest::newRow("anthropic, empty system prompt still sent") << AIProvider::anthropic << QString();
}

void ChatProviderTest::requestsMatchEachVendor()
{
    QFETCH(AIProvider, provider);
    QFETCH(QString, system);
    test::FakeModelServer server;
    // The server's default reply is a completion that compares equal to ChatCompletion{"ok", 10,
    // 5}.
    const ChatResult result = complete(providerFor(provider), system, "week?");
    QVERIFY(result.ok());
    QCOMPARE(result.value(), (ChatCompletion{"ok", 10, 5}));

    const QList<test::RecordedRequest> requests = server.requests(routeOf(provider));
    // Exactly one request per completion.
    QCOMPARE(requests.size(), 1);
    const test::RecordedRequest &request = requests.first();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject user{{"role", "user"}, {"content", "week?"}};
    if (provider == AIProvider::anthropic) {
        // The Anthropic request carries the key in x-api-key, with a version header and no
        // Authorization header. It puts the system prompt in a top-level field and sets max_tokens
        // to 2000.
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-test"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(request.header("Authorization").isEmpty());
        QCOMPARE(request.json().object(), (QJsonObject{{"model", "claude-sonnet-5"},
                                                       {"max_tokens", 2000},
                                                       {"system", system},
                                                       {"messages", QJsonArray{user}}}));
    } else {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-test"));
        const QJsonObject systemMessage{{"role", "system"}, {"content", system}};
        // The other three vendors send a Bearer token and put the system prompt first among the
        // messages. The body holds only the model and the messages.
        QCOMPARE(request.json().object(),
                 (QJsonObject{{"model", chatModel(provider)}, {"messages", QJsonArray{systemMessage, user}}}));
    }
}

void ChatProviderTest::failuresRaiseProviderErrors_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ProviderError::Kind>("kind");
    QTest::addColumn<QString>("text");
    const auto http = ProviderError::Kind::http;
    const auto bad = ProviderError::Kind::badResponse;
    // Any status other than 200 is an http error, even 201 and 204. Its text is "Provider HTTP ",
    // then the status, a colon and the body.
    QTest::newRow("201 is no success") << AIProvider::openai << 201 << QByteArray(R"({"id":"x"})") << http
                                       << R"(Provider HTTP 201: {"id":"x"})";
    QTest::newRow("204") << AIProvider::anthropic << 204 << QByteArray() << http << "Provider HTTP 204: ";
    QTest::newRow("401 wrong key") << AIProvider::gemini << 401 << QByteArray("invalid key") << http
                                   << "Provider HTTP 401: invalid key";
    QTest::newRow("400 bad request") << AIProvider::anthropic << 400 << QByteArray("bad model") << http
                                     << "Provider HTTP 400: bad model";
    // A body that is not UTF-8 leaves nothing after the colon.
    QTest::newRow("429 body not UTF-8") << AIProvider::perplexity << 429 << QByteArray("\xff\xfe") << http
                                        << "Provider HTTP 429: ";
    // A 200 reply whose JSON lacks the expected shape is a badResponse with one fixed text,
    // whatever part is missing.
    QTest::newRow("array body") << AIProvider::openai << 200 << QByteArray("[]") << bad
                                << "Unexpected provider response.";
    QTest::newRow("no choices") << AIProvider::openai << 200 << QByteArray(R"({"choices":[]})") << bad
                                << "Unexpected provider response.";
    QTest::newRow("content not text") << AIProvider::gemini << 200
                                      << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << bad
                                      << "Unexpected provider response.";
    // An Anthropic reply that holds only thinking blocks counts as having no text.
    QTest::newRow("anthropic thinking only") << AIProvider::anthropic << 200
                                             << QByteArray(R"({"content":[{"type":"thinking","thinking":"x"}]})")
                                             << bad << "Unexpected provider response.";
    QTest::newRow("anthropic content not a list") << AIProvider::anthropic << 200
                                                  << QByteArray(R"({"content":"hi"})") << bad
                                                  << "Unexpected provider response.";
}

void ChatProviderTest::failuresRaiseProviderErrors()
{
    QFETCH(AIProvider, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ProviderError::Kind, kind);
    QFETCH(QString, text);
    test::FakeModelServer server;
    server.script(routeOf(provider), status, body);
    const ChatResult result = complete(providerFor(provider), "s", "u");
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind(), kind);
    // Both the kind and the exact text are compared, so any change to a message's wording breaks
    // these rows.
    QCOMPARE(result.error().text(), text);
}

void ChatProviderTest::transferFailurePassesThrough()
{
    {
        // The inner scope stops this server before the closed-port part begins.
        test::FakeModelServer server;
        server.script(routeOf(AIProvider::openai), test::ScriptedResponse::text("not json at all"));
        const ChatResult notJson = complete(providerFor(AIProvider::openai), "s", "u");
        // A 200 body that isn't JSON fails as decoding, which is a separate kind from badResponse.
        QCOMPARE(notJson.error().kind(), ProviderError::Kind::decoding);
        QVERIFY(!notJson.error().text().isEmpty());
    }
    // A host that refuses the connection.
    const test::ClosedPort closed;
    // The provider takes its base URL from this variable, which is set to the closed port's
    // address for this one call.
    qputenv("VELMO_OPENAI_BASE_URL", closed.url().toString().toUtf8());
    const ChatResult failed = complete(providerFor(AIProvider::openai), "s", "u");
    // Unset before the checks, so a failing check cannot leave the variable set for later tests.
    qunsetenv("VELMO_OPENAI_BASE_URL");
    QVERIFY(!failed.ok());
    QCOMPARE(failed.error().kind(), ProviderError::Kind::transport);
    QVERIFY(!failed.error().text().isEmpty());
    // The error text must not expose the local address.
    QVERIFY(!failed.error().text().contains(QStringLiteral("127.0.0.1:")));
}

void ChatProviderTest::completionIsBookedUnderTheProviderChosenAtTheEnd()
{
    test::FakeModelServer server;
    // The reply reports 1000 input tokens and 100 output tokens.
    server.script(routeOf(AIProvider::openai), 200, test::FakeModelServer::chatCompletionsReply("plan", 1000, 100));
    VelmoSettings::save(ownKeySettings(AIProvider::openai));
    // The user switches to Anthropic while the call runs.
    connect(&server, &test::FakeModelServer::requestReceived, this,
            [] { VelmoSettings::save(ownKeySettings(AIProvider::anthropic)); });

    // The provider object is the OpenAI one, yet the booking follows the settings saved by the
    // time the reply arrives.
    const ProviderResult<QString> text =
        QCoro::waitFor(completeAndRecordUsage(providerFor(AIProvider::openai), "s", "u"));
    QVERIFY(text.ok());
    QCOMPARE(text.value(), QStringLiteral("plan"));

    const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
    // Booked only under anthropic, and only under the morning_velmo stage.
    QCOMPARE(day.byProvider.keys(), QList<QString>{"anthropic"});
    QCOMPARE(day.byStage.keys(), QList<QString>{"morning_velmo"});
    // The stage entry holds one call and the reply's tokens. Its cost is 1000 × 2 / 1,000,000 =
    // 0.002 plus 100 × 10 / 1,000,000 = 0.001.
    const CloudBudget::ProviderUsage usage = day.byStage.value("morning_velmo");
    QCOMPARE(usage.calls, 1);
    QCOMPARE(usage.inTokens, 1000);
    QCOMPARE(usage.outTokens, 100);
    // claude-sonnet-5 before the price switch: 2 and 10 per million.
    QVERIFY(qFuzzyCompare(usage.costUSD, 0.002 + 0.001));
}

void ChatProviderTest::replyWithoutUsageIsBookedAtNoCost()
{
    test::FakeModelServer server;
    // A reply with content but no usage field.
    server.script(routeOf(AIProvider::gemini), 200, R"({"choices":[{"message":{"content":"hi"}}]})");
    VelmoSettings::save(ownKeySettings(AIProvider::gemini));
    const ProviderResult<QString> text = QCoro::waitFor(completeAndRecordUsage(providerFor(AIProvider::gemini), "", "u"));
    QCOMPARE(text.value(), QStringLiteral("hi"));
    const CloudBudget::ProviderUsage usage = CloudBudget::loadDay(clock().now()).byProvider.value("gemini");
    // It is still counted as one call, with every other field zero.
    QCOMPARE(usage, (CloudBudget::ProviderUsage{1, 0, 0, 0.0, 0, 0}));
}

void ChatProviderTest::failedCompletionBooksNothing()
{
    test::FakeModelServer server;
    server.script(routeOf(AIProvider::anthropic), 429, R"({"error":"slow down"})");
    // The budget never refuses these calls, even at the cap.
    const ProviderResult<QString> text =
        QCoro::waitFor(completeAndRecordUsage(providerFor(AIProvider::anthropic), "s", "u"));
    // A 429 is an http error, and its body is kept in the text.
    QVERIFY(!text.ok());
    QCOMPARE(text.error().text(), QStringLiteral(R"(Provider HTTP 429: {"error":"slow down"})"));
    // Nothing is booked: the day equals an empty record, and the scan call count stays at 0.
    QCOMPARE(CloudBudget::loadDay(clock().now()), CloudBudget::DayUsage{});
    QCOMPARE(CloudBudget::shared().scanCalls(), 0);
}

VELMO_TEST_CLASS(ChatProviderTest)
#include "chat_provider_test.moc"
