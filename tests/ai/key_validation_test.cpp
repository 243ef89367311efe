#include "ai/key_validation.h"
#include "ai/model_request.h"
#include "ai_test_types.h"
#include "closed_port.h"
#include "fake_model_server.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::CloudProviderKit;
using Kind = ValidationResult::Kind;

Q_DECLARE_METATYPE(velmo::CloudProviderKit::ValidationResult)

namespace {

ValidationResult check(const QString &key, AIProvider provider)
{
    return QCoro::waitFor(validateKey(key, provider));
}

QString routeFor(AIProvider provider)
{
    switch (provider) {
    case AIProvider::anthropic: return QStringLiteral("/v1/messages");
    case AIProvider::perplexity: return QStringLiteral("/chat/completions");
    case AIProvider::openai: return QStringLiteral("/v1/models");
    case AIProvider::gemini: return QStringLiteral("/v1beta/models");
    }
    return {};
}

} // namespace

class KeyValidationTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void vendorAnswersDecideTheOutcome_data();
    void vendorAnswersDecideTheOutcome();
    void probesHaveEachVendorsShape();
    void badKeysSendNothing_data();
    void badKeysSendNothing();
    void geminiKeyIsPercentEncodedIntoTheQuery();
    void refusedConnectionFails();
    void transferTimeOutIsTimedOutAndAbortIsCancelled();
    void guessProvider_data();
    void guessProvider();
    void maskedKey_data();
    void maskedKey();
    void keyPagesAreBuildSettings();
    void engineLabels_data();
    void engineLabels();
    void recommendationSuffixes();
};

void KeyValidationTest::vendorAnswersDecideTheOutcome_data()
{
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ValidationResult>("expected");

    const QByteArray longBody = QByteArray("é").repeated(150);
    QTest::newRow("200 anthropic") << AIProvider::anthropic << 200 << QByteArray("{}") << ValidationResult::of(Kind::ok);
    QTest::newRow("200 gemini") << AIProvider::gemini << 200 << QByteArray("{}") << ValidationResult::of(Kind::ok);
    QTest::newRow("401 openai") << AIProvider::openai << 401 << QByteArray("{}")
                                << ValidationResult::of(Kind::unauthorized);
    QTest::newRow("403 perplexity") << AIProvider::perplexity << 403 << QByteArray("{}")
                                    << ValidationResult::of(Kind::unauthorized);
    QTest::newRow("429 keeps 140 characters")
        << AIProvider::anthropic << 429 << longBody
        << ValidationResult::failedWith(QStringLiteral("HTTP 429: ") + QStringLiteral("é").repeated(140));
    QTest::newRow("204 is not ok") << AIProvider::openai << 204 << QByteArray()
                                   << ValidationResult::failedWith(QStringLiteral("HTTP 204: "));
    QTest::newRow("body not UTF-8") << AIProvider::gemini << 500 << QByteArray("\xff\xfe")
                                    << ValidationResult::failedWith(QStringLiteral("HTTP 500: HTTP 500"));
}

void KeyValidationTest::vendorAnswersDecideTheOutcome()
{
    QFETCH(AIProvider, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ValidationResult, expected);

    test::FakeModelServer server;
    server.script(routeFor(provider), status, body);
    // No known prefix: the chosen provider is asked.
    const ValidationResult result = check(QStringLiteral("  key-without-prefix-1234\n"), provider);
    QCOMPARE(int(result.kind), int(expected.kind));
    QCOMPARE(result.message, expected.message);
    QCOMPARE(server.requests(routeFor(provider)).size(), 1);
}

void KeyValidationTest::probesHaveEachVendorsShape()
{
    test::FakeModelServer server;
    const QString anthropicKey = QStringLiteral("sk-ant-api03-abcdef");
    QCOMPARE(check(QStringLiteral(" ") + anthropicKey + QStringLiteral("\n"), AIProvider::anthropic),
             ValidationResult::of(Kind::ok));
    QCOMPARE(check(QStringLiteral("pplx-abcdefgh"), AIProvider::perplexity), ValidationResult::of(Kind::ok));
    QCOMPARE(check(QStringLiteral("sk-proj-abcdefgh"), AIProvider::openai), ValidationResult::of(Kind::ok));

    const test::RecordedRequest anthropic = server.requests(QStringLiteral("/v1/messages")).value(0);
    QCOMPARE(anthropic.method, QByteArray("POST"));
    QCOMPARE(anthropic.header("x-api-key"), anthropicKey.toUtf8());
    QVERIFY(anthropic.header("anthropic-beta").isEmpty());
    const QJsonObject anthropicBody = anthropic.json().object();
    QCOMPARE(anthropicBody.value("model").toString(), QStringLiteral("claude-sonnet-5"));
    QCOMPARE(anthropicBody.value("max_tokens").toInt(), 1);
    QVERIFY(!anthropicBody.contains("system"));

    const QJsonObject perplexityBody = server.requests(QStringLiteral("/chat/completions")).value(0).json().object();
    QCOMPARE(perplexityBody.value("model").toString(), QStringLiteral("sonar-pro"));
    QCOMPARE(perplexityBody.value("messages").toArray().size(), 1);

    const test::RecordedRequest openai = server.requests(QStringLiteral("/v1/models")).value(0);
    QCOMPARE(openai.method, QByteArray("GET"));
    QCOMPARE(openai.header("authorization"), QByteArray("Bearer sk-proj-abcdefgh"));
}

void KeyValidationTest::badKeysSendNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<ValidationResult>("expected");

    const ValidationResult blanks = ValidationResult::failedWith(QStringLiteral("The key contains spaces or line breaks."));
    QTest::newRow("empty") << "" << AIProvider::openai << ValidationResult::of(Kind::emptyOrShort);
    QTest::newRow("7 characters after trimming") << " \n abc4567 \t" << AIProvider::openai
                                                 << ValidationResult::of(Kind::emptyOrShort);
    QTest::newRow("anthropic key tested as openai")
        << "sk-ant-abcdefgh" << AIProvider::openai << ValidationResult::mismatchOf(AIProvider::openai, AIProvider::anthropic);
    QTest::newRow("openai key tested as anthropic")
        << "sk-abcdefgh" << AIProvider::anthropic << ValidationResult::mismatchOf(AIProvider::anthropic, AIProvider::openai);
    QTest::newRow("google key tested as perplexity")
        << "AIzaSyabcdef" << AIProvider::perplexity
        << ValidationResult::mismatchOf(AIProvider::perplexity, AIProvider::gemini);
    QTest::newRow("blank inside") << "abcd efgh1234" << AIProvider::gemini << blanks;
    QTest::newRow("header injection") << "abcdefgh\r\nX-Evil: 1" << AIProvider::anthropic << blanks;
}

void KeyValidationTest::badKeysSendNothing()
{
    QFETCH(QString, key);
    QFETCH(AIProvider, provider);
    QFETCH(ValidationResult, expected);

    test::FakeModelServer server;
    QCOMPARE(check(key, provider), expected);
    QVERIFY(server.requests().isEmpty());
}

void KeyValidationTest::geminiKeyIsPercentEncodedIntoTheQuery()
{
    test::FakeModelServer server;
    const QString key = QStringLiteral("AIza&alt=1#x?y%2F");
    QCOMPARE(check(key, AIProvider::gemini), ValidationResult::of(Kind::ok));

    const test::RecordedRequest request = server.requests(QStringLiteral("/v1beta/models")).value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/v1beta/models"));
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{QStringLiteral("key"), key}}));
}

void KeyValidationTest::refusedConnectionFails()
{
    const test::ClosedPort closed;
    qputenv("VELMO_OPENAI_BASE_URL", closed.url().toString().toUtf8());
    const ValidationResult result = check(QStringLiteral("sk-abcdefgh"), AIProvider::openai);
    qunsetenv("VELMO_OPENAI_BASE_URL");
    QCOMPARE(result, ValidationResult::failedWith(QStringLiteral("Could not connect to the server.")));
}

// Qt 6.4 ends a transfer that outlives its time-out as a cancellation; only a
// caller's own abort is one.
void KeyValidationTest::transferTimeOutIsTimedOutAndAbortIsCancelled()
{
    test::FakeModelServer server;
    server.script(QStringLiteral("/v1/models"), test::ScriptedResponse::silent());
    QNetworkRequest request(server.url().resolved(QUrl(QStringLiteral("/v1/models"))));
    request.setTransferTimeout(100);

    std::unique_ptr<QNetworkReply> timedOut(modelNetwork().get(request));
    QVERIFY(QTest::qWaitFor([&] { return timedOut->isFinished(); }, 5000));
    QCOMPARE(timedOut->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(urlLoadingCode(*timedOut), std::optional(UrlLoadingCode::timedOut));

    request.setTransferTimeout(0);
    std::unique_ptr<QNetworkReply> aborted(modelNetwork().get(request));
    QVERIFY(server.http().waitForRequests(2));
    markCancelledByCaller(*aborted);
    aborted->abort();
    QCOMPARE(urlLoadingCode(*aborted), std::optional(UrlLoadingCode::cancelled));
}

void KeyValidationTest::guessProvider_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<AIProvider>>("expected");

    QTest::newRow("anthropic before openai") << "sk-ant-x" << std::optional(AIProvider::anthropic);
    QTest::newRow("perplexity") << "pplx-x" << std::optional(AIProvider::perplexity);
    QTest::newRow("google") << "  AIzaSy\n" << std::optional(AIProvider::gemini);
    QTest::newRow("openai") << "sk-proj-x" << std::optional(AIProvider::openai);
    QTest::newRow("unknown") << "key-x" << std::optional<AIProvider>();
    QTest::newRow("prefix is case-sensitive") << "SK-ant-x" << std::optional<AIProvider>();
}

void KeyValidationTest::guessProvider()
{
    QFETCH(QString, key);
    QFETCH(std::optional<AIProvider>, expected);
    QCOMPARE(CloudProviderKit::guessProvider(key), expected);
}

void KeyValidationTest::maskedKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("masked");

    QTest::newRow("empty") << "  \n" << "";
    QTest::newRow("three letters") << "abc" << "…";
    QTest::newRow("seven characters") << "abcdefg" << "…";
    QTest::newRow("no known prefix") << "abcdefgh1234" << "abcd…1234";
    QTest::newRow("anthropic") << " sk-ant-api03-secret-WXYZ " << "sk-ant-…WXYZ";
    QTest::newRow("perplexity") << "pplx-secret-WXYZ" << "pplx-…WXYZ";
    QTest::newRow("openai") << "sk-proj-secret-WXYZ" << "sk-…WXYZ";
    QTest::newRow("google") << "AIzaSysecretWXYZ" << "AIza…WXYZ";
    QTest::newRow("emoji stay whole") << "abcdefg👍🏽" << "abcd…efg👍🏽";
}

void KeyValidationTest::maskedKey()
{
    QFETCH(QString, key);
    QFETCH(QString, masked);
    QCOMPARE(CloudProviderKit::maskedKey(key), masked);
}

void KeyValidationTest::keyPagesAreBuildSettings()
{
    QCOMPARE(keyHelpURL(AIProvider::perplexity), QUrl("https://www.perplexity.ai/settings/api"));
    QCOMPARE(keyHelpURL(AIProvider::anthropic), QUrl("https://console.anthropic.com/settings/keys"));
    QCOMPARE(keyHelpURL(AIProvider::openai), QUrl("https://platform.openai.com/api-keys"));
    QCOMPARE(keyHelpURL(AIProvider::gemini), QUrl("https://aistudio.google.com/app/apikey"));

    qputenv("VELMO_OPENAI_KEY_PAGE_URL", "http://127.0.0.1:9/keys/");
    const QUrl overridden = keyHelpURL(AIProvider::openai);
    qunsetenv("VELMO_OPENAI_KEY_PAGE_URL");
    QCOMPARE(overridden, QUrl("http://127.0.0.1:9/keys/api-keys"));
}

void KeyValidationTest::engineLabels_data()
{
    QTest::addColumn<AIFilterTier>("tier");
    QTest::addColumn<bool>("ownKey");
    QTest::addColumn<AIProvider>("provider");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");

    QTest::newRow("apple") << AIFilterTier::appleIntelligence << true << AIProvider::openai << "Apple · on-device"
                           << "Apple · on-device";
    QTest::newRow("smart filter") << AIFilterTier::smartFilter << false << AIProvider::gemini
                                  << "Smart Filter · keyword" << "Smart Filter · keyword";
    QTest::newRow("perplexity, own key") << AIFilterTier::cloudAI << true << AIProvider::perplexity
                                         << "Perplexity · sonar-pro" << "Perplexity · sonar-pro · your key";
    QTest::newRow("anthropic, own key") << AIFilterTier::cloudAI << true << AIProvider::anthropic
                                        << "Claude · sonnet-5" << "Claude · sonnet-5 · your key";
    QTest::newRow("openai, own key") << AIFilterTier::cloudAI << true << AIProvider::openai << "OpenAI · gpt-4.1"
                                     << "OpenAI · gpt-4.1 · your key";
    QTest::newRow("gemini through the proxy") << AIFilterTier::cloudAI << false << AIProvider::gemini
                                              << "Gemini · gemini-2.5-flash" << "Claude · sonnet-5 · Velmo's key";
}

void KeyValidationTest::engineLabels()
{
    QFETCH(AIFilterTier, tier);
    QFETCH(bool, ownKey);
    QFETCH(AIProvider, provider);
    QFETCH(QString, label);
    QFETCH(QString, detail);
    QCOMPARE(filterEngineLabel(tier, provider), label);
    QCOMPARE(filterEngineDetail(tier, ownKey, provider), detail);
}

void KeyValidationTest::recommendationSuffixes()
{
    QCOMPARE(recommendationSuffix(AIProvider::anthropic), QStringLiteral(" — Recommended"));
    QCOMPARE(recommendationSuffix(AIProvider::openai), QStringLiteral(" — Strong alternative"));
    QCOMPARE(recommendationSuffix(AIProvider::perplexity), QString());
    QCOMPARE(recommendationSuffix(AIProvider::gemini), QString());
}

VELMO_TEST_CLASS(KeyValidationTest)
#include "key_validation_test.moc"
