/*
 * Tests for CloudProviderKit, which builds HTTP requests for the managed proxy and for each
 * provider's own API, sends them, parses chat replies and prices models. Requests go to a
 * FakeModelServer; the send helper waits on sendModelRequest and returns what the server recorded,
 * so tests check the exact path, headers, query and JSON body. Scan cadence is taken from saved
 * VelmoSettings when a request is built, so tests save it first. Further tests cover prices
 * switching by clock time, own-key choice against the keychain, and how timeouts and error
 * statuses come back in ModelReply.
 */
#include "ai/cloud_provider_kit.h"
#include "ai_test_types.h"
#include "fake_model_server.h"
#include "fake_secret_store.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace velmo;
using namespace velmo::CloudProviderKit;

namespace {

// Loads, changes and saves the whole settings so other saved fields keep their values.
void saveCadence(ScanCadence cadence)
{
    VelmoSettings settings = VelmoSettings::load();
    settings.scanCadence = cadence;
    VelmoSettings::save(settings);
}

// Counts requests before sending so a send that never reaches the server returns an empty
// RecordedRequest instead of an earlier one; the reply itself is ignored.
test::RecordedRequest send(test::FakeModelServer &server, ModelRequest request)
{
    const qsizetype before = server.requests().size();
    const ModelReply reply = QCoro::waitFor(sendModelRequest(std::move(request)));
    Q_UNUSED(reply);
    if (server.requests().size() <= before)
        return {};
    return server.requests().last();
}

QJsonObject bodyOf(const test::RecordedRequest &request)
{
    return request.json().object();
}

// Fields are backend base URL, user token and public key, in the order
// managedCredentialsNeedAToken reads them back.
ManagedAI managedFor(const QUrl &base)
{
    return {base, QStringLiteral("user.jwt.token"), QStringLiteral("public-anon-key")};
}

} // namespace

class CloudProviderKitTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void proxyRequestCarriesExactlyItsBodyAndHeaders();
    void proxyCacheHeaderFollowsCadence_data();
    void proxyCacheHeaderFollowsCadence();
    void proxyRequestIdIsSharedByAttempts();
    void proxyPathIsAppendedToABaseWithAPath();
    void chatCompletionsRequests_data();
    void chatCompletionsRequests();
    void anthropicRequestCachesTheSystemPromptByCadence_data();
    void anthropicRequestCachesTheSystemPromptByCadence();
    void geminiRequestPutsTheKeyInTheQuery();
    void geminiKeyAndModelCannotChangeTheAddress();
    void parseChatReply_data();
    void parseChatReply();
    void pricesFlipAtTheSwitchInstant_data();
    void pricesFlipAtTheSwitchInstant();
    void ownKeyChoiceAndStoredKey_data();
    void ownKeyChoiceAndStoredKey();
    void triageModelIsHaikuForAnthropicOnly();
    void transferFailuresCarryAnAddressFreeCode();
    void errorStatusesAreAnswersWithTheirBodies_data();
    void errorStatusesAreAnswersWithTheirBodies();
    void managedCredentialsNeedAToken();
};

void CloudProviderKitTest::proxyRequestCarriesExactlyItsBodyAndHeaders()
{
    test::FakeModelServer server;
    // ProxyBody holds model, system prompt, user prompt, output token ceiling and stage, matching
    // the JSON keys checked below.
    ModelRequest request = makeProxyRequest(managedFor(server.url()),
                                            {QStringLiteral("claude-sonnet-5"), QStringLiteral("sys"),
                                             QStringLiteral("usr"), 1024, QStringLiteral("judgment")});
    // Proxy requests default to a 60-second timeout, shortened here before sending.
    QCOMPARE(request.timeout(), std::chrono::milliseconds(60000));
    request.setTimeout(std::chrono::seconds(30));
    const test::RecordedRequest recorded = send(server, request);

    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.path, QStringLiteral("/functions/v1/ai-proxy"));
    QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(recorded.header("Authorization"), QByteArray("Bearer user.jwt.token"));
    QCOMPARE(recorded.header("apikey"), QByteArray("public-anon-key"));
    // Without a request id argument, no id header is sent.
    QVERIFY(recorded.header("x-velmo-request-id").isEmpty());
    QCOMPARE(bodyOf(recorded),
             (QJsonObject{{"model", "claude-sonnet-5"}, {"system", "sys"}, {"user", "usr"}, {"max_tokens", 1024},
                          {"stage", "judgment"}}));
    // max_tokens must be a JSON number rather than a string; QJsonValue reports every JSON number
    // as double.
    QVERIFY(bodyOf(recorded).value("max_tokens").isDouble());
}

void CloudProviderKitTest::proxyCacheHeaderFollowsCadence_data()
{
    QTest::addColumn<ScanCadence>("cadence");
    QTest::addColumn<QByteArray>("header");
    // Only the 15-minute cadence asks the proxy for an hour-long cache; other cadences send no
    // header at all.
    QTest::newRow("every 15 minutes") << ScanCadence::every15Min << QByteArray("1h");
    QTest::newRow("hourly") << ScanCadence::hourly << QByteArray();
    QTest::newRow("thrice") << ScanCadence::thrice << QByteArray();
}

void CloudProviderKitTest::proxyCacheHeaderFollowsCadence()
{
    QFETCH(ScanCadence, cadence);
    QFETCH(QByteArray, header);
    saveCadence(cadence);
    test::FakeModelServer server;
    const test::RecordedRequest recorded =
        send(server, makeProxyRequest(managedFor(server.url()), {"claude-haiku-4-5", "s", "u", 200, "triage"}));
    QCOMPARE(recorded.header("x-velmo-cache-ttl"), header);
    // The raw header list is scanned case-insensitively so a missing header is told apart from an
    // empty one.
    const bool present = std::any_of(recorded.headers.begin(), recorded.headers.end(), [](const auto &pair) {
        return pair.first.compare("x-velmo-cache-ttl", Qt::CaseInsensitive) == 0;
    });
    QCOMPARE(present, !header.isEmpty());
}

void CloudProviderKitTest::proxyRequestIdIsSharedByAttempts()
{
    test::FakeModelServer server;
    const ProxyBody body{"claude-sonnet-5", "s", "u", 1024, "judgment"};
    // One id per unit of work: all three attempts reuse the first id, and the next unit gets a new
    // one.
    const QString firstUnit = makeRequestId();
    for (int attempt = 0; attempt < 3; ++attempt)
        send(server, makeProxyRequest(managedFor(server.url()), body, firstUnit));
    const QString secondUnit = makeRequestId();
    send(server, makeProxyRequest(managedFor(server.url()), body, secondUnit));

    const QList<test::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 4);
    // Ids are uppercase UUID strings.
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QVERIFY(uuid.match(firstUnit).hasMatch());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(requests.at(i).header("x-velmo-request-id"), firstUnit.toUtf8());
    QCOMPARE(requests.at(3).header("x-velmo-request-id"), secondUnit.toUtf8());
    QVERIFY(firstUnit != secondUnit);
}

void CloudProviderKitTest::proxyPathIsAppendedToABaseWithAPath()
{
    test::FakeModelServer server;
    // With or without a trailing slash, the proxy path is joined after the base path with exactly
    // one separator.
    for (const QString &base : {QStringLiteral("/project"), QStringLiteral("/project/")}) {
        QUrl url = server.url();
        url.setPath(base);
        const test::RecordedRequest recorded =
            send(server, makeProxyRequest(managedFor(url), {"m", "s", "u", 1, "premium"}));
        QCOMPARE(recorded.path, QStringLiteral("/project/functions/v1/ai-proxy"));
    }
}

void CloudProviderKitTest::chatCompletionsRequests_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("messages");
    const QJsonObject user{{"role", "user"}, {"content", "hello"}};
    const QJsonObject system{{"role", "system"}, {"content", "be brief"}};
    // OpenAI uses /v1/chat/completions and Perplexity /chat/completions; a system message goes
    // first only when the system prompt is non-empty.
    QTest::newRow("openai, no system") << AIProvider::openai << QString() << "/v1/chat/completions" << QJsonArray{user};
    QTest::newRow("openai, system first")
        << AIProvider::openai << "be brief" << "/v1/chat/completions" << QJsonArray{system, user};
    QTest::newRow("perplexity") << AIProvider::perplexity << "be brief" << "/chat/completions"
                                << QJsonArray{system, user};
}

void CloudProviderKitTest::chatCompletionsRequests()
{
    QFETCH(AIProvider, provider);
    QFETCH(QString, system);
    QFETCH(QString, path);
    QFETCH(QJsonArray, messages);
    test::FakeModelServer server;
    // The key goes into the Bearer header as given, space included.
    const test::RecordedRequest recorded =
        send(server, makeRequest(provider, "sk-own key", "gpt-4.1", system, "hello", 777));
    QCOMPARE(recorded.path, path);
    QCOMPARE(recorded.header("Authorization"), QByteArray("Bearer sk-own key"));
    QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
    // No token ceiling, whatever the argument.
    QCOMPARE(bodyOf(recorded), (QJsonObject{{"model", "gpt-4.1"}, {"messages", messages}}));
}

void CloudProviderKitTest::anthropicRequestCachesTheSystemPromptByCadence_data()
{
    QTest::addColumn<ScanCadence>("cadence");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QJsonValue>("cacheControl");
    QTest::addColumn<QByteArray>("beta");
    // The 15-minute cadence caches the system prompt for an hour, which comes with the
    // extended-cache beta header; hourly uses the plain ephemeral cache and no beta header.
    QTest::newRow("every 15 minutes") << ScanCadence::every15Min << "rules"
                                      << QJsonValue(QJsonObject{{"type", "ephemeral"}, {"ttl", "1h"}})
                                      << QByteArray("extended-cache-ttl-2025-04-11");
    QTest::newRow("hourly") << ScanCadence::hourly << "rules" << QJsonValue(QJsonObject{{"type", "ephemeral"}})
                            << QByteArray();
    // With no system prompt there is nothing to cache, so neither the system field nor the beta
    // header is sent.
    QTest::newRow("no system prompt") << ScanCadence::every15Min << QString() << QJsonValue() << QByteArray();
}

void CloudProviderKitTest::anthropicRequestCachesTheSystemPromptByCadence()
{
    QFETCH(ScanCadence, cadence);
    QFETCH(QString, system);
    QFETCH(QJsonValue, cacheControl);
    QFETCH(QByteArray, beta);
    saveCadence(cadence);
    test::FakeModelServer server;
    const test::RecordedRequest recorded =
        send(server, makeRequest(AIProvider::anthropic, "ak", "claude-sonnet-5", system, "hi", 1024));

    QCOMPARE(recorded.path, QStringLiteral("/v1/messages"));
    // Anthropic authenticates with x-api-key and a fixed API version header, not Authorization.
    QCOMPARE(recorded.header("x-api-key"), QByteArray("ak"));
    QCOMPARE(recorded.header("anthropic-version"), QByteArray("2023-06-01"));
    QCOMPARE(recorded.header("anthropic-beta"), beta);
    QVERIFY(recorded.header("Authorization").isEmpty());
    // In every row thinking is switched off and the user prompt is the only message.
    QJsonObject expected{
        {"model", "claude-sonnet-5"},
        {"max_tokens", 1024},
        {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}},
        {"thinking", QJsonObject{{"type", "disabled"}}},
    };
    if (!system.isEmpty())
        expected.insert("system", QJsonArray{QJsonObject{{"type", "text"}, {"text", system}, {"cache_control", cacheControl}}});
    QCOMPARE(bodyOf(recorded), expected);
}

void CloudProviderKitTest::geminiRequestPutsTheKeyInTheQuery()
{
    test::FakeModelServer server;
    const test::RecordedRequest recorded =
        send(server, makeRequest(AIProvider::gemini, "AIzaKey", "gemini-2.5-flash", "sys", "hi", 300));
    // The model name goes into the path and the key into the key query parameter, with no
    // authentication header.
    QCOMPARE(recorded.path, QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent"));
    QCOMPARE(recorded.query.queryItemValue("key"), QStringLiteral("AIzaKey"));
    QVERIFY(recorded.header("Authorization").isEmpty());
    QVERIFY(recorded.header("x-api-key").isEmpty());
    const QJsonObject body = bodyOf(recorded);
    // system_instruction carries the system prompt and generationConfig the token ceiling, with
    // temperature fixed at 0.
    QCOMPARE(body,
             (QJsonObject{
                 {"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", "hi"}}}}}}},
                 {"generationConfig", QJsonObject{{"maxOutputTokens", 300}, {"temperature", 0}}},
                 {"system_instruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "sys"}}}}}},
             }));
    // Integers on the wire, not 0.0 or 300.0.
    QVERIFY(recorded.body.contains("\"temperature\":0}") || recorded.body.contains("\"temperature\":0,"));
    QVERIFY(recorded.body.contains("\"maxOutputTokens\":300"));
    // An empty system prompt leaves system_instruction out.
    QVERIFY(!bodyOf(send(server, makeRequest(AIProvider::gemini, "k", "m", "", "hi", 1))).contains("system_instruction"));
}

void CloudProviderKitTest::geminiKeyAndModelCannotChangeTheAddress()
{
    test::FakeModelServer server;
    // The key holds query and fragment delimiters and the model holds traversal and query
    // characters; both are encoded so the host stays the server's and the query holds one item
    // decoding back to the key.
    const QString key = QStringLiteral("a&key=b+c d#frag/?");
    const ModelRequest request = makeRequest(AIProvider::gemini, key, "gem/../ini?x#y", "", "hi", 5);
    QCOMPARE(request.request.url().host(), server.url().host());
    const test::RecordedRequest recorded = send(server, request);
    QCOMPARE(recorded.query.queryItems(QUrl::FullyDecoded).size(), 1);
    QCOMPARE(recorded.query.queryItemValue("key", QUrl::FullyDecoded), key);
    QVERIFY(recorded.path.startsWith(QStringLiteral("/v1beta/models/gem")));
    QVERIFY(recorded.path.endsWith(QStringLiteral(":generateContent")));
    // Decoding the encoded path gives the model back unchanged, so "../" was not resolved and "?"
    // and "#" did not end the path.
    QCOMPARE(QUrl::fromPercentEncoding(request.request.url().path(QUrl::FullyEncoded).toUtf8()),
             QStringLiteral("/v1beta/models/gem/../ini?x#y:generateContent"));
}

void CloudProviderKitTest::parseChatReply_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ChatParse>("expected");
    const AIProvider anthropic = AIProvider::anthropic;

    // Anything but a JSON object yields a default ChatParse.
    QTest::newRow("not JSON") << anthropic << QByteArray("<html>") << ChatParse{};
    QTest::newRow("array") << anthropic << QByteArray(R"([{"content":[]}])") << ChatParse{};
    QTest::newRow("empty body") << AIProvider::openai << QByteArray() << ChatParse{};
    // ChatParse holds text, input, output, cache-write and cache-read tokens; only the first text
    // block is taken, so "later" is dropped.
    QTest::newRow("anthropic full")
        << anthropic
        << QByteArray(R"({"content":[{"type":"text","text":"hi"},{"type":"text","text":"later"}],
            "usage":{"input_tokens":12,"output_tokens":3,"cache_creation_input_tokens":40,"cache_read_input_tokens":7}})")
        << ChatParse{"hi", 12, 3, 40, 7};
    // Non-text blocks such as thinking are skipped while looking for the first text.
    QTest::newRow("anthropic thinking first")
        << anthropic << QByteArray(R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"second"}]})")
        << ChatParse{"second", 0, 0, 0, 0};
    // A missing usage field reads as zero.
    QTest::newRow("anthropic read without write")
        << anthropic << QByteArray(R"({"content":[],"usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":9}})")
        << ChatParse{"", 1, 2, 0, 9};
    // With a non-object entry in content the text stays empty, though usage counts are still read.
    QTest::newRow("anthropic content not objects")
        << anthropic << QByteArray(R"({"content":["x",{"type":"text","text":"t"}],"usage":{"output_tokens":4}})")
        << ChatParse{"", 0, 4, 0, 0};
    // Fractional or text counts read as zero, but a negative integer is kept as it is.
    QTest::newRow("anthropic non-integer and negative counts")
        << anthropic << QByteArray(R"({"content":[{"type":"text","text":"t"}],"usage":{"input_tokens":1.5,"output_tokens":"3","cache_read_input_tokens":-2}})")
        << ChatParse{"t", 0, 0, 0, -2};
    // A float with no fraction is accepted as a whole count.
    QTest::newRow("anthropic whole float count")
        << anthropic << QByteArray(R"({"content":[],"usage":{"input_tokens":5.0}})") << ChatParse{"", 5, 0, 0, 0};
    // Only the first choice's message is read, and this reply shape yields no cache counts.
    QTest::newRow("openai")
        << AIProvider::openai
        << QByteArray(R"({"choices":[{"message":{"content":"yes"}},{"message":{"content":"no"}}],"usage":{"prompt_tokens":8,"completion_tokens":2}})")
        << ChatParse{"yes", 8, 2, 0, 0};
    QTest::newRow("perplexity content not a string")
        << AIProvider::perplexity << QByteArray(R"({"choices":[{"message":{"content":42}}],"usage":{"prompt_tokens":8}})")
        << ChatParse{"", 8, 0, 0, 0};
    // The parser follows the provider it is given, so an OpenAI-shaped body read as Anthropic
    // yields nothing.
    QTest::newRow("openai shape read as anthropic")
        << anthropic << QByteArray(R"({"choices":[{"message":{"content":"yes"}}]})") << ChatParse{};
    // Text parts of the first candidate are joined with nothing between them, parts without text
    // are skipped and later candidates are ignored.
    QTest::newRow("gemini joins parts, first candidate only")
        << AIProvider::gemini
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inline":1},{"text":"b"}]}},{"content":{"parts":[{"text":"z"}]}}],
            "usageMetadata":{"promptTokenCount":30,"candidatesTokenCount":4}})")
        << ChatParse{"ab", 30, 4, 0, 0};
    QTest::newRow("gemini no candidates") << AIProvider::gemini << QByteArray(R"({"candidates":[]})") << ChatParse{};
}

void CloudProviderKitTest::parseChatReply()
{
    QFETCH(AIProvider, provider);
    QFETCH(QByteArray, body);
    QFETCH(ChatParse, expected);
    QCOMPARE(CloudProviderKit::parseChatReply(provider, body), expected);
}

void CloudProviderKitTest::pricesFlipAtTheSwitchInstant_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<Prices>("before");
    QTest::addColumn<Prices>("after");
    // Sonnet is priced by model name whatever the provider, moving from 2 and 10 to 3 and 15 per
    // million at the switch; another claude model under the anthropic provider follows the same
    // prices.
    QTest::newRow("sonnet") << "claude-sonnet-5" << AIProvider::openai << Prices{2, 10} << Prices{3, 15};
    QTest::newRow("haiku, any provider") << "claude-haiku-4-5" << AIProvider::gemini << Prices{1, 5} << Prices{1, 5};
    QTest::newRow("other anthropic model") << "claude-x" << AIProvider::anthropic << Prices{2, 10} << Prices{3, 15};
    // Prices not tied to a Claude model come from the provider and do not change at the switch.
    QTest::newRow("perplexity") << "sonar-pro" << AIProvider::perplexity << Prices{3, 15} << Prices{3, 15};
    QTest::newRow("openai") << "gpt-4o" << AIProvider::openai << Prices{2, 8} << Prices{2, 8};
    QTest::newRow("gemini") << "gemini-9" << AIProvider::gemini << Prices{0.30, 2.50} << Prices{0.30, 2.50};
    // The model name is matched case-sensitively, so this falls back to the openai price.
    QTest::newRow("model compared exactly") << "Claude-Sonnet-5" << AIProvider::openai << Prices{2, 8} << Prices{2, 8};
}

void CloudProviderKitTest::pricesFlipAtTheSwitchInstant()
{
    QFETCH(QString, model);
    QFETCH(AIProvider, provider);
    QFETCH(Prices, before);
    QFETCH(Prices, after);
    const QDateTime switchInstant(QDate(2026, 9, 1), QTime(0, 0), Qt::UTC);
    // One second before the switch gets the old price, and the switch instant itself already gets
    // the new one.
    clock().setNow(switchInstant.addSecs(-1));
    QCOMPARE(pricePerMillion(model, provider), before);
    clock().setNow(switchInstant);
    QCOMPARE(pricePerMillion(model, provider), after);
}

void CloudProviderKitTest::ownKeyChoiceAndStoredKey_data()
{
    QTest::addColumn<AIFilterTier>("tier");
    QTest::addColumn<bool>("ownKey");
    QTest::addColumn<QByteArray>("stored"); // "-" for nothing stored
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("found");
    // The own-key choice needs both the cloud tier and the own-key switch; whether a key is stored
    // does not change it.
    QTest::newRow("cloud, own key, stored") << AIFilterTier::cloudAI << true << QByteArray("sk-1") << true << true;
    // Any non-empty UTF-8 value counts as found, even whitespace.
    QTest::newRow("whitespace key counts") << AIFilterTier::cloudAI << true << QByteArray("  ") << true << true;
    QTest::newRow("on-device tier") << AIFilterTier::appleIntelligence << true << QByteArray("sk-1") << false << true;
    QTest::newRow("keyword tier") << AIFilterTier::smartFilter << true << QByteArray("sk-1") << false << true;
    QTest::newRow("own key switched off") << AIFilterTier::cloudAI << false << QByteArray("sk-1") << false << true;
    QTest::newRow("nothing stored") << AIFilterTier::cloudAI << true << QByteArray("-") << true << false;
    // An empty value and bytes that are not valid UTF-8 both read as absent, with an empty key.
    QTest::newRow("empty key") << AIFilterTier::cloudAI << true << QByteArray("") << true << false;
    QTest::newRow("not UTF-8") << AIFilterTier::cloudAI << true << QByteArray("\xff\xfe") << true << false;
}

void CloudProviderKitTest::ownKeyChoiceAndStoredKey()
{
    QFETCH(AIFilterTier, tier);
    QFETCH(bool, ownKey);
    QFETCH(QByteArray, stored);
    QFETCH(bool, chosen);
    QFETCH(bool, found);
    // Clears the keychain so keys from earlier rows do not carry over.
    KeychainStore::resetForTesting();
    VelmoSettings settings;
    settings.provider = AIProvider::openai;
    settings.filterTier = tier;
    settings.useByokAdvanced = ownKey;
    if (stored != "-")
        KeychainStore::set(stored, keychainAccount(AIProvider::openai));
    // Another provider's key does not count.
    KeychainStore::set("sk-other", keychainAccount(AIProvider::anthropic));
    QCOMPARE(CloudProviderKit::ownKeyChoice(settings), chosen ? std::optional(AIProvider::openai) : std::nullopt);
    const CloudProviderKit::StoredKey key = CloudProviderKit::storedKey(AIProvider::openai);
    QCOMPARE(key.status, found ? CloudProviderKit::StoredKey::Status::found : CloudProviderKit::StoredKey::Status::absent);
    QCOMPARE(key.key, found ? QString::fromUtf8(stored) : QString());
}

void CloudProviderKitTest::triageModelIsHaikuForAnthropicOnly()
{
    // Only anthropic has a separate triage model.
    QCOMPARE(triageModel(AIProvider::anthropic), std::optional(QStringLiteral("claude-haiku-4-5")));
    for (AIProvider provider : {AIProvider::openai, AIProvider::gemini, AIProvider::perplexity})
        QCOMPARE(triageModel(provider), std::nullopt);
}

void CloudProviderKitTest::transferFailuresCarryAnAddressFreeCode()
{
    test::FakeModelServer server;
    // The scripted response never answers, so the 200 ms timeout ends the request.
    server.script(QStringLiteral("/v1beta/models/<model>:generateContent"), test::ScriptedResponse::silent());
    ModelRequest request = makeRequest(AIProvider::gemini, "secret-key", "gemini-2.5-flash", "", "hi", 5);
    request.setTimeout(std::chrono::milliseconds(200));
    const ModelReply reply = QCoro::waitFor(sendModelRequest(request));
    // A transfer failure is not an answer: it carries a fixed error code, and its text leaves out
    // the address, whose query holds the Gemini key.
    QVERIFY(!reply.answered);
    QCOMPARE(reply.errorCode, std::optional(UrlLoadingCode::timedOut));
    QVERIFY(!reply.errorText().contains(QStringLiteral("secret-key")));

    // Error statuses are answers, with their bodies.
    server.script(QStringLiteral("/v1/messages"), 503, "busy");
    // The 503 comes back as an answered reply with its body and no error code, yet isOk is false.
    const ModelReply refused = QCoro::waitFor(sendModelRequest(makeRequest(AIProvider::anthropic, "k", "m", "", "u", 5)));
    QVERIFY(refused.answered);
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.body, QByteArray("busy"));
    QVERIFY(!refused.errorCode);
    QVERIFY(!refused.isOk());
}

void CloudProviderKitTest::errorStatusesAreAnswersWithTheirBodies_data()
{
    QTest::addColumn<int>("status");
    // Qt reports some statuses as protocol or proxy errors; they are still
    // the server's answer, which the callers classify.
    for (int status : {400, 401, 404, 407, 418, 429, 500, 502})
        QTest::addRow("%d", status) << status;
}

void CloudProviderKitTest::errorStatusesAreAnswersWithTheirBodies()
{
    QFETCH(int, status);
    test::FakeModelServer server;
    // The same JSON error body is scripted for every status so the test can check it comes back
    // untouched.
    server.script(QStringLiteral("/functions/v1/ai-proxy"), status, R"({"error":"invalid_jwt"})");
    const ModelReply reply = QCoro::waitFor(sendModelRequest(
        makeProxyRequest(managedFor(server.url()), {"claude-sonnet-5", "s", "u", 5, "judgment"})));
    QVERIFY(reply.answered);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, QByteArray(R"({"error":"invalid_jwt"})"));
    QVERIFY(!reply.errorCode);
}

void CloudProviderKitTest::managedCredentialsNeedAToken()
{
    // The backend address and public key are read from the environment when managedAI is called;
    // they are unset before the checks so a failed comparison cannot leave them set for later
    // tests.
    qputenv("VELMO_BACKEND_URL", "http://127.0.0.1:9/base");
    qputenv("VELMO_BACKEND_PUBLIC_KEY", "anon");
    // No token, or an empty one, gives no managed configuration.
    const std::optional<ManagedAI> signedOut = managedAI(std::nullopt);
    const std::optional<ManagedAI> emptyToken = managedAI(QString());
    const std::optional<ManagedAI> managed = managedAI(QStringLiteral("jwt"));
    qunsetenv("VELMO_BACKEND_URL");
    qunsetenv("VELMO_BACKEND_PUBLIC_KEY");
    QVERIFY(!signedOut);
    QVERIFY(!emptyToken);
    QVERIFY(managed);
    QCOMPARE(managed->supabaseURL, QUrl("http://127.0.0.1:9/base"));
    QCOMPARE(managed->jwt, QStringLiteral("jwt"));
    QCOMPARE(managed->anonKey, QStringLiteral("anon"));
}

VELMO_TEST_CLASS(CloudProviderKitTest)
#include "cloud_provider_kit_test.moc"
