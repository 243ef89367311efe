#include "mac/push/apns_sender.h"

#include "foundation/build/build_settings.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "mac/push/p256_signing_key.h"
#include "platform/application_network.h"
#include "platform/network_error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The PKCS#8 private-key begin line (RFC 7468).
constexpr auto pkcs8BeginLine = "-----BEGIN PRIVATE KEY-----";

APNsSender::ErrorReport &errorReportHook()
{
    static APNsSender::ErrorReport hook;
    return hook;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless, so a cut-off sequence at the end is an error; a byte-order
    // mark is kept, so the text round-trips byte for byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const char *account)
{
    const std::optional<QByteArray> bytes = KeychainStore::read(QString::fromLatin1(account));
    if (!bytes)
        return std::nullopt;
    return decodeUtf8(*bytes);
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The provider token the last push sent, with what it was signed from.
struct KeptProviderToken
{
    QString keyId;
    QString teamId;
    QByteArray keyDigest;
    QDateTime issuedAt;
    QString token;
};

std::optional<KeptProviderToken> &keptProviderToken()
{
    static std::optional<KeptProviderToken> kept;
    return kept;
}

QByteArray keyDigest(const QString &pem)
{
    return QCryptographicHash::hash(pem.toUtf8(), QCryptographicHash::Sha256);
}

std::optional<QString> signProviderToken(const APNsSender::Config &config, const QDateTime &issuedAt)
{
    const std::optional<P256SigningKey> key = P256SigningKey::fromPEM(config.p8PEM.toUtf8());
    if (!key)
        return std::nullopt;
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("ES256")}, {QStringLiteral("kid"), config.keyId}};
    const QJsonObject claims{{QStringLiteral("iss"), config.teamId},
                             {QStringLiteral("iat"), issuedAt.toSecsSinceEpoch()}};
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const std::optional<QByteArray> signature = key->sign(signingInput);
    if (!signature)
        return std::nullopt;
    return QString::fromLatin1(signingInput + '.' + base64Url(*signature));
}

QNetworkAccessManager &pushNetwork()
{
    static ApplicationNetwork network;
    return network.manager();
}

struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

void fileRejection(const QString &status, const QString &reason, const QString &environment)
{
    const QMap<QString, QString> context{
        {QStringLiteral("status"), status},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("environment"), environment},
        {QStringLiteral("fix"), QStringLiteral("open Velmo on the phone to re-register")},
    };
    auto file = [context] {
        if (const APNsSender::ErrorReport &hook = errorReportHook())
            hook(QStringLiteral("sync"), QStringLiteral("apns_token_rejected"), QStringLiteral("error"), context);
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        file();
    else
        QMetaObject::invokeMethod(app, file, Qt::QueuedConnection);
}

} // namespace

void APNsSender::setErrorReportHook(ErrorReport hook)
{
    errorReportHook() = std::move(hook);
}

std::optional<APNsSender::Config> APNsSender::loadConfig()
{
    const char *required[] = {keyIdAccount, teamIdAccount, p8Account};
    QStringList values;
    QStringList missing;
    for (const char *account : required) {
        const std::optional<QString> value = readText(account);
        if (!value || value->isEmpty())
            missing.append(QString::fromLatin1(account));
        values.append(value.value_or(QString()));
    }
    if (!missing.isEmpty()) {
        debugLog(QStringLiteral("⚠️ APNs NOT CONFIGURED — unreadable via KeychainStore: ")
                 + missing.join(QStringLiteral(", ")) + QStringLiteral(". No push can be sent. ")
                 + QStringLiteral("Import with velmo://import-apns (the `security` CLI writes a keychain this ")
                 + QStringLiteral("app does not read)."));
        return std::nullopt;
    }
    // An empty stored topic is kept: only an unreadable one falls back.
    const QString topic = readText(topicAccount).value_or(QString::fromLatin1(defaultTopic));
    return Config{values.at(0), values.at(1), values.at(2), topic};
}

std::optional<QString> APNsSender::makeProviderToken(const Config &config)
{
    return signProviderToken(config, Clock::current().now());
}

std::optional<QString> APNsSender::providerToken(const Config &config)
{
    const QDateTime now = Clock::current().now();
    const QByteArray digest = keyDigest(config.p8PEM);
    std::optional<KeptProviderToken> &kept = keptProviderToken();
    if (kept && kept->keyId == config.keyId && kept->teamId == config.teamId && kept->keyDigest == digest) {
        // A clock set back renews too: the kept token may claim a time to come.
        const qint64 age = kept->issuedAt.secsTo(now);
        if (age >= 0 && age < std::chrono::seconds(providerTokenLifetime).count())
            return kept->token;
    }
    const std::optional<QString> token = signProviderToken(config, now);
    if (token)
        kept = KeptProviderToken{config.keyId, config.teamId, digest, now, *token};
    else
        kept.reset();
    return token;
}

void APNsSender::forgetProviderToken()
{
    keptProviderToken().reset();
}

QString APNsSender::endpointFor(const QString &environment)
{
    if (environment == QLatin1String("production"))
        return apnsProductionUrl();
    if (environment == QLatin1String("sandbox"))
        return apnsSandboxUrl();
    return {};
}

QUrl APNsSender::deviceURL(const QString &endpoint, const QString &deviceToken)
{
    // Dot segments cannot be sent as data in a path.
    if (deviceToken == QLatin1String(".") || deviceToken == QLatin1String(".."))
        return {};
    QString base = endpoint;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/3/device/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceToken)),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    return url;
}

QByteArray APNsSender::payload(const QString &title, const QString &body, const QString &url, bool sound,
                               const std::optional<QString> &interruptionLevel)
{
    QJsonObject aps{{QStringLiteral("alert"),
                     QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}}}};
    if (sound)
        aps.insert(QStringLiteral("sound"), QStringLiteral("default"));
    if (interruptionLevel)
        aps.insert(QStringLiteral("interruption-level"), *interruptionLevel);
    const QJsonObject root{{QStringLiteral("aps"), aps}, {QStringLiteral("url"), url}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QCoro::Task<bool> APNsSender::sendPush(QString title, QString body, QString url, QString deviceToken,
                                       std::optional<QString> environment, bool sound, int priority,
                                       std::optional<QString> interruptionLevel)
{
    // Four keychain reads, each of which may wait on a locked keyring.
    auto loading = QtConcurrent::run(&APNsSender::loadConfig);
    const std::optional<Config> config = co_await loading;
    if (!config)
        co_return false;
    if (deviceToken.isEmpty()) {
        debugLog(QStringLiteral("⚠️ APNs send skipped — empty device token for this user."));
        co_return false;
    }
    if (!environment) {
        debugLog(QStringLiteral("⚠️ APNs send skipped — this device has not reported its APNs environment "
                                "(users.apns_environment is null). Open Velmo on the phone to re-register."));
        co_return false;
    }
    if (*environment != QLatin1String("sandbox") && *environment != QLatin1String("production")) {
        debugLog(QStringLiteral("⚠️ APNs send skipped — unrecognised apns_environment '") + *environment
                 + QStringLiteral("'."));
        co_return false;
    }
    const std::optional<QString> token = providerToken(*config);
    if (!token) {
        debugLog(QStringLiteral("⚠️ APNs JWT signing FAILED — apns.p8 is present but not a usable PKCS#8 EC key "
                                "(expected a ")
                 + QLatin1String(pkcs8BeginLine) + QStringLiteral(" PEM)."));
        co_return false;
    }
    const QUrl address = deviceURL(endpointFor(*environment), deviceToken);
    if (!address.isValid())
        co_return false;

    // HTTP/2 is negotiated over TLS (on by default); Qt would otherwise add a
    // form content type to a POST.
    QNetworkRequest request(address);
    request.setTransferTimeout(timeoutSeconds * 1000);
    request.setRawHeader("authorization", "bearer " + token->toLatin1());
    request.setRawHeader("apns-topic", config->topic.toUtf8());
    request.setRawHeader("apns-push-type", "alert");
    request.setRawHeader("apns-priority", QByteArray::number(priority));
    request.setRawHeader("content-type", "application/json");
    const QByteArray requestBody = payload(title, body, url, sound, interruptionLevel);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(pushNetwork().post(request, requestBody));
    QNetworkReply *pending = reply.get();
    co_await pending;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
        debugLog(QStringLiteral("⚠️ APNs send FAILED before a response — ") + transferFailureText(*reply));
        co_return false;
    }
    Response response;
    response.status = status.isValid() ? status.toInt() : -1;
    response.body = reply->readAll();
    if (reply->hasRawHeader("apns-id"))
        response.apnsId = reply->rawHeader("apns-id");
    co_return handlePushResponse(response, deviceToken, *environment);
}

QString APNsSender::transferFailureText(const QNetworkReply &reply)
{
    if (const std::optional<UrlLoadingCode> code = urlLoadingCode(reply.error()))
        return urlLoadingDescription(*code);
    const char *kind = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error());
    return u"network error "_s + (kind ? QLatin1String(kind) : QLatin1String("unknown"))
        + u" ("_s + QString::number(reply.error()) + QLatin1Char(')');
}

bool APNsSender::handlePushResponse(const Response &response, const QString &deviceToken,
                                    const QString &environment)
{
    std::optional<QString> reason;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (document.isObject() && document.object().value(QStringLiteral("reason")).isString())
        reason = document.object().value(QStringLiteral("reason")).toString();
    const QString apnsId = response.apnsId ? QString::fromUtf8(*response.apnsId) : QStringLiteral("-");
    const QString tokenHint = deviceToken.left(8) + QStringLiteral("…");
    const QString status = QString::number(response.status);

    if (response.status == 200) {
        debugLog(QStringLiteral("APNs ") + status + QStringLiteral(" OK — ") + environment
                 + QStringLiteral(" push delivered to APNs ") + QStringLiteral("(apns-id ") + apnsId
                 + QStringLiteral(", token ") + tokenHint + QStringLiteral(")"));
        return true;
    }
    debugLog(QStringLiteral("⚠️ APNs ") + status + QStringLiteral(" ")
             + reason.value_or(QStringLiteral("no reason in body")) + QStringLiteral(" — push NOT delivered ")
             + QStringLiteral("(") + environment + QStringLiteral(", apns-id ") + apnsId
             + QStringLiteral(", token ") + tokenHint + QStringLiteral(")"));
    if (response.status == 410 || reason == QLatin1String("BadDeviceToken") || reason == QLatin1String("Unregistered"))
        fileRejection(status, reason.value_or(QStringLiteral("unknown")), environment);
    if (response.status == 403
        && (reason == QLatin1String("ExpiredProviderToken") || reason == QLatin1String("InvalidProviderToken")))
        forgetProviderToken();
    return false;
}

bool APNsSender::importAPNsKey(const QString &path, const QString &keyId, const QString &teamId)
{
    debugLog(QStringLiteral("APNs import: starting from ") + path);
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);

    QFile file(expanded);
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly))
        text = decodeUtf8(file.readAll());
    if (!text) {
        debugLog(QStringLiteral("⚠️ APNs import FAILED — cannot read ") + path);
        return false;
    }
    if (!text->contains(QLatin1String(pkcs8BeginLine))) {
        debugLog(QStringLiteral("⚠️ APNs import FAILED — ") + path
                 + QStringLiteral(" is not a PKCS#8 PEM (no BEGIN PRIVATE KEY)."));
        return false;
    }

    KeychainStore::set(keyId.toUtf8(), QString::fromLatin1(keyIdAccount));
    KeychainStore::set(teamId.toUtf8(), QString::fromLatin1(teamIdAccount));
    KeychainStore::set(text->toUtf8(), QString::fromLatin1(p8Account));

    const QString storedKeyId = readText(keyIdAccount).value_or(QString());
    const QString storedTeamId = readText(teamIdAccount).value_or(QString());
    const QString storedKey = readText(p8Account).value_or(QString());
    auto readBackAs = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("EMPTY") : QStringLiteral("a different value");
    };
    QStringList problems;
    if (storedKeyId != keyId)
        problems.append(QStringLiteral("apns.keyId read back as ") + readBackAs(storedKeyId));
    if (storedTeamId != teamId)
        problems.append(QStringLiteral("apns.teamId read back as ") + readBackAs(storedTeamId));
    if (storedKey != *text)
        problems.append(QStringLiteral("apns.p8 did not round-trip byte-for-byte"));
    if (!P256SigningKey::fromPEM(storedKey.toUtf8()))
        problems.append(QStringLiteral("apns.p8 read back but will NOT parse as a P-256 signing key"));
    if (!problems.isEmpty()) {
        debugLog(QStringLiteral("⚠️ APNs import FAILED verification — ") + problems.join(QStringLiteral("; ")));
        return false;
    }

    const bool loads = loadConfig().has_value();
    debugLog(QStringLiteral("✅ APNs import verified: keyId=") + storedKeyId + QStringLiteral(" teamId=")
             + storedTeamId + QStringLiteral(" ") + QStringLiteral("key parses · Config.load() ")
             + (loads ? QStringLiteral("succeeds") : QStringLiteral("STILL FAILS")));
    return loads;
}

} // namespace velmo
