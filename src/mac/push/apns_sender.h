#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

namespace velmo {

// Alert pushes straight to the companion phone through the APNs provider API,
// signed with the user's own key. Every send reads the credentials again (off
// the main thread); the provider token signed with them is kept for a while,
// as APNs refuses one renewed too often. Main thread only.
class APNsSender
{
public:
    // The credentials, as kept in the keychain.
    struct Config
    {
        QString keyId;  // "kid" of the token header
        QString teamId; // "iss" claim
        QString p8PEM;  // the P-256 private key, PKCS#8 PEM
        QString topic;  // apns-topic: the phone app's bundle identifier

        bool operator==(const Config &) const = default;
    };

    // What APNs answered.
    struct Response
    {
        int status = -1; // -1: not an HTTP response
        QByteArray body;
        std::optional<QByteArray> apnsId;
    };

    // Files an error report: subsystem, message, severity, context.
    using ErrorReport = std::function<void(const QString &subsystem, const QString &message,
                                           const QString &severity, const QMap<QString, QString> &context)>;

    static constexpr auto keyIdAccount = "apns.keyId";
    static constexpr auto teamIdAccount = "apns.teamId";
    static constexpr auto p8Account = "apns.p8";
    static constexpr auto topicAccount = "apns.topic";
    static constexpr auto defaultTopic = "app.korvandelix.ios";
    static constexpr int timeoutSeconds = 60;
    // How long a provider token is used before a new one is signed: APNs
    // refuses a token renewed within 20 minutes of the last and one older
    // than an hour.
    static constexpr std::chrono::minutes providerTokenLifetime{40};

    APNsSender() = delete;

    // None (and one log line naming what is missing) without a key id, team id
    // or key.
    static std::optional<Config> loadConfig();
    // The ES256 provider token, "iat" taken from the clock now; none when the
    // key does not parse or signing fails.
    static std::optional<QString> makeProviderToken(const Config &config);
    // The token a push sends: the one kept from an earlier push while it is
    // younger than providerTokenLifetime and was signed with the same key,
    // key id and team id; otherwise a new one, kept in its place.
    static std::optional<QString> providerToken(const Config &config);
    // Drops the kept token, so that the next push signs a new one.
    static void forgetProviderToken();

    // Sends one alert; true only when APNs answered 200. Never throws: every
    // failure is logged and gives false.
    static QCoro::Task<bool> sendPush(QString title, QString body, QString url, QString deviceToken,
                                      std::optional<QString> environment, bool sound, int priority,
                                      std::optional<QString> interruptionLevel);
    // How a transfer that failed before any response is logged: the kind of
    // failure only, never Qt's error text, which quotes the URL and with it
    // the whole device token.
    static QString transferFailureText(const QNetworkReply &reply);
    // Logs the outcome, reports a rejected device token and drops a provider
    // token APNs refused as expired or invalid; true for 200.
    static bool handlePushResponse(const Response &response, const QString &deviceToken,
                                   const QString &environment);

    // Stores the key file and its two identifiers and proves they read back.
    static bool importAPNsKey(const QString &path, const QString &keyId, const QString &teamId);

    // The endpoint of "production" or "sandbox"; empty for anything else.
    static QString endpointFor(const QString &environment);
    // endpoint + "/3/device/" + the token as one percent-encoded path segment;
    // an invalid URL when the result is not an absolute URL.
    static QUrl deviceURL(const QString &endpoint, const QString &deviceToken);
    // The request body; sound and the interruption level only when asked for.
    static QByteArray payload(const QString &title, const QString &body, const QString &url, bool sound,
                              const std::optional<QString> &interruptionLevel);

    // Where rejected-token reports go until the error reporter takes them.
    // Nothing is filed while no hook is set.
    static void setErrorReportHook(ErrorReport hook);
};

} // namespace velmo
