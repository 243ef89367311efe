#include "mac/push/apns_sender.h"

#include "apns_test_key.h"
#include "closed_port.h"
#include "fake_apns_server.h"
#include "fake_secret_store.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QTest>

using namespace velmo;

Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString hexToken = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

// The sender's log lines without their time stamps.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines()) {
        if (line.contains(QStringLiteral("APNs")))
            messages.append(line.section(QStringLiteral("] "), 1));
    }
    return messages;
}

void storeText(const char *account, const QByteArray &value)
{
    KeychainStore::set(value, QString::fromLatin1(account));
}

struct Report
{
    QString subsystem;
    QString message;
    QString severity;
    QMap<QString, QString> context;
};

bool send(const QString &token, const std::optional<QString> &environment, bool sound = true, int priority = 10,
          const std::optional<QString> &level = std::nullopt)
{
    return QCoro::waitFor(APNsSender::sendPush(QStringLiteral("Title"), QStringLiteral("Body"),
                                               QStringLiteral("velmo://review"), token, environment, sound,
                                               priority, level));
}

} // namespace

class APNsSenderTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void loadConfigNamesWhatIsMissing_data();
    void loadConfigNamesWhatIsMissing();
    void topicFallsBackOnlyWhenUnreadable_data();
    void topicFallsBackOnlyWhenUnreadable();
    void pushCarriesAVerifyingTokenHeadersAndBody();
    void passiveOptionsShapeThePayload();
    void responsesAreLoggedAndRejectionsReported_data();
    void responsesAreLoggedAndRejectionsReported();
    void sendsAreSkippedBeforeAnyRequest_data();
    void sendsAreSkippedBeforeAnyRequest();
    void unusableKeyFailsSigning_data();
    void unusableKeyFailsSigning();
    void transferFailureIsLogged();
    void aTransferFailureNeverLogsTheUrl();
    void aProviderTokenIsKeptTwentyMinutesAndRenewedByFifty();
    void whatRenewsTheProviderToken_data();
    void whatRenewsTheProviderToken();
    void deviceTokenIsOnePathSegment_data();
    void deviceTokenIsOnePathSegment();
    void importVerifiesAGeneratedKey();
    void importRefusesWhatIsNotPkcs8_data();
    void importRefusesWhatIsNotPkcs8();
    void importReportsReadBackProblems();
    void importWithKeychainWritesFailingNamesEveryProblem();

protected:
    void setUp() override
    {
        APNsSender::forgetProviderToken();
        m_reports.clear();
        APNsSender::setErrorReportHook([this](const QString &subsystem, const QString &message,
                                              const QString &severity, const QMap<QString, QString> &context) {
            m_reports.append({subsystem, message, severity, context});
        });
    }
    void tearDown() override { APNsSender::setErrorReportHook({}); }

    void configure(const QByteArray &pem, const QByteArray &keyId = "KEY1234567",
                   const QByteArray &teamId = "TEAM987654")
    {
        storeText("apns.keyId", keyId);
        storeText("apns.teamId", teamId);
        storeText("apns.p8", pem);
        storeText("apns.topic", "app.example.phone");
    }

    // The provider tokens of the pushes sent so far.
    static QByteArrayList providerTokens(const test::FakeApnsServer &apns)
    {
        QByteArrayList tokens;
        for (const test::RecordedRequest &request : apns.requests())
            tokens.append(request.header("authorization").mid(7));
        return tokens;
    }

    QList<Report> m_reports;
    ApnsTestKey m_key;
};

void APNsSenderTest::loadConfigNamesWhatIsMissing_data()
{
    QTest::addColumn<QByteArrayList>("stored"); // keyId, teamId, p8; "-" leaves it out
    QTest::addColumn<QString>("missing");

    QTest::newRow("nothing stored") << QByteArrayList{"-", "-", "-"}
                                    << QStringLiteral("apns.keyId, apns.teamId, apns.p8");
    QTest::newRow("empty team id") << QByteArrayList{"K", "", "PEM"} << QStringLiteral("apns.teamId");
    QTest::newRow("key not UTF-8") << QByteArrayList{"K", "T", "\xff\xfe"} << QStringLiteral("apns.p8");
}

void APNsSenderTest::loadConfigNamesWhatIsMissing()
{
    QFETCH(QByteArrayList, stored);
    QFETCH(QString, missing);
    const char *accounts[] = {"apns.keyId", "apns.teamId", "apns.p8"};
    for (int i = 0; i < 3; ++i) {
        if (stored.at(i) != "-")
            storeText(accounts[i], stored.at(i));
    }

    QVERIFY(!APNsSender::loadConfig());
    QCOMPARE(logMessages().last(),
             QStringLiteral("⚠️ APNs NOT CONFIGURED — unreadable via KeychainStore: ") + missing
                 + QStringLiteral(". No push can be sent. Import with velmo://import-apns (the `security` CLI "
                                  "writes a keychain this app does not read)."));
}

void APNsSenderTest::topicFallsBackOnlyWhenUnreadable_data()
{
    QTest::addColumn<std::optional<QByteArray>>("topic");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << std::optional<QByteArray>() << QStringLiteral("app.korvandelix.ios");
    QTest::newRow("not UTF-8") << std::optional<QByteArray>("\xc3") << QStringLiteral("app.korvandelix.ios");
    QTest::newRow("empty is kept") << std::optional<QByteArray>("") << QString();
    QTest::newRow("stored") << std::optional<QByteArray>("app.example") << QStringLiteral("app.example");
}

void APNsSenderTest::topicFallsBackOnlyWhenUnreadable()
{
    QFETCH(std::optional<QByteArray>, topic);
    QFETCH(QString, expected);
    storeText("apns.keyId", "K");
    storeText("apns.teamId", "T");
    storeText("apns.p8", "PEM text");
    if (topic)
        storeText("apns.topic", *topic);

    const std::optional<APNsSender::Config> config = APNsSender::loadConfig();
    QVERIFY(config);
    QCOMPARE(config->topic, expected);
    QCOMPARE(config->p8PEM, QStringLiteral("PEM text"));
}

void APNsSenderTest::pushCarriesAVerifyingTokenHeadersAndBody()
{
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    apns.answer(200, std::nullopt, QByteArray("0F3A-ID"));

    secrets().clearCalls();
    QVERIFY(send(hexToken, QStringLiteral("sandbox")));
    // The keychain may wait on an unlock prompt: never on the main thread.
    QVERIFY(!secrets().calls().isEmpty());
    for (const test::FakeSecretStore::Call &call : secrets().calls())
        QVERIFY(call.thread != QThread::currentThread());

    QCOMPARE(apns.requests().size(), 1);
    const test::RecordedRequest request = apns.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/3/device/") + hexToken);
    QCOMPARE(request.header("apns-topic"), QByteArray("app.example.phone"));
    QCOMPARE(request.header("apns-push-type"), QByteArray("alert"));
    QCOMPARE(request.header("apns-priority"), QByteArray("10"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QVERIFY(request.header("apns-expiration").isEmpty());
    QVERIFY(request.header("apns-collapse-id").isEmpty());

    const QByteArray authorization = request.header("authorization");
    QVERIFY(authorization.startsWith("bearer "));
    const auto token = m_key.verify(authorization.mid(7));
    QVERIFY2(token, "the provider token does not verify with the key's public half");
    QCOMPARE(token->header.object(),
             (QJsonObject{{QStringLiteral("alg"), QStringLiteral("ES256")}, {QStringLiteral("kid"), QStringLiteral("KEY1234567")}}));
    QCOMPARE(token->claims.object(), (QJsonObject{{QStringLiteral("iss"), QStringLiteral("TEAM987654")},
                                                  {QStringLiteral("iat"), clock().now().toSecsSinceEpoch()}}));
    // "iat" is a JSON integer in whole seconds.
    QVERIFY(token->claimsText.contains("\"iat\":" + QByteArray::number(clock().now().toSecsSinceEpoch()) + '}')
            || token->claimsText.contains("\"iat\":" + QByteArray::number(clock().now().toSecsSinceEpoch()) + ','));

    const QJsonObject body = request.json().object();
    QCOMPARE(body.value(QStringLiteral("url")).toString(), QStringLiteral("velmo://review"));
    const QJsonObject aps = body.value(QStringLiteral("aps")).toObject();
    QCOMPARE(aps.value(QStringLiteral("alert")).toObject(),
             (QJsonObject{{QStringLiteral("title"), QStringLiteral("Title")}, {QStringLiteral("body"), QStringLiteral("Body")}}));
    QCOMPARE(aps.value(QStringLiteral("sound")).toString(), QStringLiteral("default"));
    QVERIFY(!aps.contains(QStringLiteral("interruption-level")));

    QCOMPARE(logMessages().last(), QStringLiteral("APNs 200 OK — sandbox push delivered to APNs (apns-id 0F3A-ID, token a1b2c3d4…)"));
    QVERIFY(m_reports.isEmpty());
    // No key material reaches the log.
    const QString log = debugLogLines().join(QLatin1Char('\n'));
    QVERIFY(!log.contains(QStringLiteral("PRIVATE KEY")));
    QVERIFY(!log.contains(QString::fromLatin1(authorization.mid(7))));
}

void APNsSenderTest::passiveOptionsShapeThePayload()
{
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    apns.answer(200);

    QVERIFY(send(hexToken, QStringLiteral("production"), false, 5, QStringLiteral("passive")));

    const test::RecordedRequest request = apns.requests().first();
    QCOMPARE(request.header("apns-priority"), QByteArray("5"));
    const QJsonObject aps = request.json().object().value(QStringLiteral("aps")).toObject();
    QVERIFY(!aps.contains(QStringLiteral("sound")));
    QCOMPARE(aps.value(QStringLiteral("interruption-level")).toString(), QStringLiteral("passive"));
}

void APNsSenderTest::responsesAreLoggedAndRejectionsReported_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<QByteArray>>("reason");
    QTest::addColumn<std::optional<QByteArray>>("apnsId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reportedReason"); // empty: no report

    const std::optional<QByteArray> none;
    QTest::newRow("410 without body")
        << 410 << none << std::optional<QByteArray>("ID-1") << hexToken
        << QStringLiteral("⚠️ APNs 410 no reason in body — push NOT delivered (sandbox, apns-id ID-1, token a1b2c3d4…)")
        << QStringLiteral("unknown");
    QTest::newRow("410 Unregistered")
        << 410 << std::optional<QByteArray>("Unregistered") << std::optional<QByteArray>("ID-2") << hexToken
        << QStringLiteral("⚠️ APNs 410 Unregistered — push NOT delivered (sandbox, apns-id ID-2, token a1b2c3d4…)")
        << QStringLiteral("Unregistered");
    QTest::newRow("400 BadDeviceToken")
        << 400 << std::optional<QByteArray>("BadDeviceToken") << std::optional<QByteArray>("ID-3") << hexToken
        << QStringLiteral("⚠️ APNs 400 BadDeviceToken — push NOT delivered (sandbox, apns-id ID-3, token a1b2c3d4…)")
        << QStringLiteral("BadDeviceToken");
    QTest::newRow("400 other reason only logs")
        << 400 << std::optional<QByteArray>("BadTopic") << none << QStringLiteral("abc")
        << QStringLiteral("⚠️ APNs 400 BadTopic — push NOT delivered (sandbox, apns-id -, token abc…)") << QString();
    QTest::newRow("200 without apns-id, short token")
        << 200 << none << none << QStringLiteral("abc")
        << QStringLiteral("APNs 200 OK — sandbox push delivered to APNs (apns-id -, token abc…)") << QString();
}

void APNsSenderTest::responsesAreLoggedAndRejectionsReported()
{
    QFETCH(int, status);
    QFETCH(std::optional<QByteArray>, reason);
    QFETCH(std::optional<QByteArray>, apnsId);
    QFETCH(QString, token);
    QFETCH(QString, line);
    QFETCH(QString, reportedReason);
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    apns.answer(status, reason, apnsId);

    QCOMPARE(send(token, QStringLiteral("sandbox")), status == 200);

    QCOMPARE(logMessages().last(), line);
    if (reportedReason.isEmpty()) {
        QVERIFY(m_reports.isEmpty());
        return;
    }
    QCOMPARE(m_reports.size(), 1);
    const Report report = m_reports.first();
    QCOMPARE(report.subsystem, QStringLiteral("sync"));
    QCOMPARE(report.message, QStringLiteral("apns_token_rejected"));
    QCOMPARE(report.severity, QStringLiteral("error"));
    const QMap<QString, QString> context{{QStringLiteral("status"), QString::number(status)},
                                         {QStringLiteral("reason"), reportedReason},
                                         {QStringLiteral("environment"), QStringLiteral("sandbox")},
                                         {QStringLiteral("fix"), QStringLiteral("open Velmo on the phone to re-register")}};
    QCOMPARE(report.context, context);
}

void APNsSenderTest::sendsAreSkippedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<std::optional<QString>>("environment");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty token") << QString() << std::optional<QString>(QStringLiteral("sandbox"))
                                 << QStringLiteral("⚠️ APNs send skipped — empty device token for this user.");
    QTest::newRow("no environment")
        << hexToken << std::optional<QString>()
        << QStringLiteral("⚠️ APNs send skipped — this device has not reported its APNs environment "
                          "(users.apns_environment is null). Open Velmo on the phone to re-register.");
    QTest::newRow("capitalised environment")
        << hexToken << std::optional<QString>(QStringLiteral("Production"))
        << QStringLiteral("⚠️ APNs send skipped — unrecognised apns_environment 'Production'.");
}

void APNsSenderTest::sendsAreSkippedBeforeAnyRequest()
{
    QFETCH(QString, token);
    QFETCH(std::optional<QString>, environment);
    QFETCH(QString, line);
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    apns.answer(200);

    QVERIFY(!send(token, environment));
    QCOMPARE(logMessages(), QStringList{line});
    QVERIFY(apns.requests().isEmpty());
}

void APNsSenderTest::unusableKeyFailsSigning_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::newRow("not a key") << QByteArray("-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
    QTest::newRow("P-384 key") << ApnsTestKey("P-384").pkcs8();
}

void APNsSenderTest::unusableKeyFailsSigning()
{
    QFETCH(QByteArray, pem);
    configure(pem);
    test::FakeApnsServer apns;
    apns.answer(200);

    QVERIFY(!send(hexToken, QStringLiteral("sandbox")));
    QCOMPARE(logMessages(), QStringList{QStringLiteral(
                                "⚠️ APNs JWT signing FAILED — apns.p8 is present but not a usable PKCS#8 EC key "
                                "(expected a -----BEGIN PRIVATE KEY----- PEM).")});
    QVERIFY(apns.requests().isEmpty());
}

void APNsSenderTest::transferFailureIsLogged()
{
    configure(m_key.pkcs8());
    const test::ClosedPort closed;
    qputenv("VELMO_APNS_SANDBOX_URL", closed.url().toString().toUtf8());

    const bool sent = send(hexToken, QStringLiteral("sandbox"));
    qunsetenv("VELMO_APNS_SANDBOX_URL");

    QVERIFY(!sent);
    QCOMPARE(logMessages().size(), 1);
    QVERIFY2(logMessages().first().startsWith(QStringLiteral("⚠️ APNs send FAILED before a response — ")),
             qPrintable(logMessages().first()));
    QVERIFY(m_reports.isEmpty());
}

void APNsSenderTest::aTransferFailureNeverLogsTheUrl()
{
    // A reply that failed without a status, its error text quoting the URL.
    class FailedReply : public QNetworkReply
    {
    public:
        explicit FailedReply(NetworkError error)
        {
            setUrl(APNsSender::deviceURL(QStringLiteral("https://push.example"), hexToken));
            setError(error, QStringLiteral("Error transferring ") + url().toString() + QStringLiteral(" - failed"));
        }
        void abort() override {}
        qint64 readData(char *, qint64) override { return -1; }
    };

    for (const QNetworkReply::NetworkError error : {QNetworkReply::UnknownContentError, QNetworkReply::ConnectionRefusedError}) {
        const FailedReply reply(error);
        QVERIFY(reply.errorString().contains(hexToken));
        const QString text = APNsSender::transferFailureText(reply);
        QVERIFY2(!text.contains(hexToken.left(8)) && !text.contains(u"push.example"), qPrintable(text));
    }
    QCOMPARE(APNsSender::transferFailureText(FailedReply(QNetworkReply::UnknownContentError)),
             QStringLiteral("network error UnknownContentError (299)"));
}

void APNsSenderTest::aProviderTokenIsKeptTwentyMinutesAndRenewedByFifty()
{
    using namespace std::chrono_literals;
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    for (int i = 0; i < 4; ++i)
        apns.answer(200);
    const qint64 start = clock().now().toSecsSinceEpoch();

    QVERIFY(send(hexToken, QStringLiteral("sandbox")));
    clock().advance(15min);
    QVERIFY(send(hexToken, QStringLiteral("production")));
    clock().advance(5min);
    QVERIFY(send(hexToken, QStringLiteral("sandbox")));
    clock().advance(30min);
    QVERIFY(send(hexToken, QStringLiteral("sandbox")));

    const QByteArrayList tokens = providerTokens(apns);
    QCOMPARE(tokens.size(), 4);
    QCOMPARE(tokens.at(1), tokens.at(0));
    QCOMPARE(tokens.at(2), tokens.at(0));
    QCOMPARE(m_key.verify(tokens.at(2))->claims.object().value(QStringLiteral("iat")).toInteger(), start);
    QVERIFY(tokens.at(3) != tokens.at(0));
    QCOMPARE(m_key.verify(tokens.at(3))->claims.object().value(QStringLiteral("iat")).toInteger(), start + 50 * 60);
}

void APNsSenderTest::whatRenewsTheProviderToken_data()
{
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<std::optional<QByteArray>>("firstReason");
    QTest::addColumn<QString>("change"); // "key id", "team id", "key" or "" for none
    QTest::addColumn<bool>("renewed");

    const std::optional<QByteArray> none;
    QTest::newRow("nothing") << 200 << none << QString() << false;
    QTest::newRow("another key id") << 200 << none << QStringLiteral("key id") << true;
    QTest::newRow("another team id") << 200 << none << QStringLiteral("team id") << true;
    QTest::newRow("another key, same ids") << 200 << none << QStringLiteral("key") << true;
    QTest::newRow("expired") << 403 << std::optional<QByteArray>("ExpiredProviderToken") << QString() << true;
    QTest::newRow("invalid") << 403 << std::optional<QByteArray>("InvalidProviderToken") << QString() << true;
    QTest::newRow("renewed too often") << 429 << std::optional<QByteArray>("TooManyProviderTokenUpdates")
                                       << QString() << false;
    QTest::newRow("other refusal") << 403 << std::optional<QByteArray>("BadCertificateEnvironment") << QString()
                                   << false;
    QTest::newRow("refused device") << 410 << std::optional<QByteArray>("Unregistered") << QString() << false;
}

void APNsSenderTest::whatRenewsTheProviderToken()
{
    QFETCH(int, firstStatus);
    QFETCH(std::optional<QByteArray>, firstReason);
    QFETCH(QString, change);
    QFETCH(bool, renewed);
    configure(m_key.pkcs8());
    test::FakeApnsServer apns;
    apns.answer(firstStatus, firstReason);
    apns.answer(200);

    QCOMPARE(send(hexToken, QStringLiteral("sandbox")), firstStatus == 200);
    const ApnsTestKey otherKey;
    if (change == QLatin1String("key id"))
        configure(m_key.pkcs8(), "KEY0000000");
    else if (change == QLatin1String("team id"))
        configure(m_key.pkcs8(), "KEY1234567", "TEAM000000");
    else if (change == QLatin1String("key"))
        configure(otherKey.pkcs8());
    clock().advance(std::chrono::minutes(1));
    QVERIFY(send(hexToken, QStringLiteral("sandbox")));

    const QByteArrayList tokens = providerTokens(apns);
    QCOMPARE(tokens.size(), 2);
    QCOMPARE(tokens.at(1) != tokens.at(0), renewed);
    const ApnsTestKey &signer = change == QLatin1String("key") ? otherKey : m_key;
    const auto second = signer.verify(tokens.at(1));
    QVERIFY2(second, "the second token does not verify with the key it was sent for");
    const QJsonObject header = second->header.object();
    const QJsonObject claims = second->claims.object();
    QCOMPARE(header.value(QStringLiteral("kid")).toString(),
             change == QLatin1String("key id") ? QStringLiteral("KEY0000000") : QStringLiteral("KEY1234567"));
    QCOMPARE(claims.value(QStringLiteral("iss")).toString(),
             change == QLatin1String("team id") ? QStringLiteral("TEAM000000") : QStringLiteral("TEAM987654"));
}

void APNsSenderTest::deviceTokenIsOnePathSegment_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("encoded"); // empty: no valid URL

    QTest::newRow("hex unchanged") << hexToken << ("https://apns.test/3/device/" + hexToken.toLatin1());
    QTest::newRow("separators encoded") << QStringLiteral("a/../b?c#d e%")
                                        << QByteArray("https://apns.test/3/device/a%2F..%2Fb%3Fc%23d%20e%25");
    QTest::newRow("dot segment") << QStringLiteral("..") << QByteArray();
}

void APNsSenderTest::deviceTokenIsOnePathSegment()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, encoded);
    const QUrl url = APNsSender::deviceURL(QStringLiteral("https://apns.test/"), token);
    if (encoded.isEmpty()) {
        QVERIFY(!url.isValid());
        return;
    }
    QCOMPARE(url.toEncoded(), encoded);
}

void APNsSenderTest::importVerifiesAGeneratedKey()
{
    const QString folder = QDir::homePath() + QStringLiteral("/keys");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/AuthKey.p8"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_key.pkcs8());
    file.close();

    QVERIFY(APNsSender::importAPNsKey(QStringLiteral("~/keys/AuthKey.p8"), QStringLiteral("KEY1"), QStringLiteral("TEAM1")));

    QCOMPARE(logMessages(), (QStringList{QStringLiteral("APNs import: starting from ~/keys/AuthKey.p8"),
                                         QStringLiteral("✅ APNs import verified: keyId=KEY1 teamId=TEAM1 key parses "
                                                        "· Config.load() succeeds")}));
    const std::optional<APNsSender::Config> config = APNsSender::loadConfig();
    QVERIFY(config);
    QCOMPARE(config->p8PEM.toUtf8(), m_key.pkcs8());
    QCOMPARE(config->topic, QStringLiteral("app.korvandelix.ios"));
    // The imported key signs tokens that verify.
    QVERIFY(m_key.verify(APNsSender::makeProviderToken(*config)->toLatin1()));
}

void APNsSenderTest::importRefusesWhatIsNotPkcs8_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("SEC1 key") << QStringLiteral("ec.pem")
                              << QStringLiteral("⚠️ APNs import FAILED — %1 is not a PKCS#8 PEM (no BEGIN PRIVATE KEY).");
    QTest::newRow("missing file") << QStringLiteral("absent.p8")
                                  << QStringLiteral("⚠️ APNs import FAILED — cannot read %1");
}

void APNsSenderTest::importRefusesWhatIsNotPkcs8()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QTemporaryDir folder;
    QFile sec1(folder.filePath(QStringLiteral("ec.pem")));
    QVERIFY(sec1.open(QIODevice::WriteOnly));
    sec1.write(m_key.sec1());
    sec1.close();
    const QString path = folder.filePath(name);

    QVERIFY(!APNsSender::importAPNsKey(path, QStringLiteral("KEY1"), QStringLiteral("TEAM1")));

    QCOMPARE(logMessages().last(), line.arg(path));
    for (const auto &call : secrets().calls())
        QVERIFY(call.operation != test::FakeSecretStore::Operation::Add);
}

void APNsSenderTest::importReportsReadBackProblems()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("bad.p8")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    file.close();

    QVERIFY(!APNsSender::importAPNsKey(file.fileName(), QStringLiteral("KEY1"), QStringLiteral("TEAM1")));
    QCOMPARE(logMessages().last(), QStringLiteral("⚠️ APNs import FAILED verification — apns.p8 read back but "
                                                  "will NOT parse as a P-256 signing key"));
    // What was written stays.
    QCOMPARE(KeychainStore::read(QStringLiteral("apns.keyId")), std::optional<QByteArray>("KEY1"));
}

void APNsSenderTest::importWithKeychainWritesFailingNamesEveryProblem()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("key.p8")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_key.pkcs8());
    file.close();
    for (const Keychain keychain : {Keychain::DataProtection, Keychain::Legacy})
        secrets().scriptStatus(test::FakeSecretStore::Operation::Add, keychain, SecretStatus::Failed);

    QVERIFY(!APNsSender::importAPNsKey(file.fileName(), QStringLiteral("KEY1"), QStringLiteral("TEAM1")));
    QCOMPARE(logMessages().last(),
             QStringLiteral("⚠️ APNs import FAILED verification — apns.keyId read back as EMPTY; apns.teamId read "
                            "back as EMPTY; apns.p8 did not round-trip byte-for-byte; apns.p8 read back but will "
                            "NOT parse as a P-256 signing key"));
}

VELMO_TEST_CLASS(APNsSenderTest)
#include "apns_sender_test.moc"
