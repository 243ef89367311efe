/*
 * Builds AuthSession values from the server's token answer and turns them back into compact JSON
 * for storage. fromJson refuses an answer without a three-part access token, a refresh token, a
 * usable expiry or a user with a valid id. decode accepts only stored JSON whose expires_at is a
 * number, so the null time it passes to fromJson is never used to derive an expiry.
 */
#include "backend/auth/auth_session.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// A whole number of seconds from a token answer. Values beyond any clock's
// reach are refused, so the sums and products made of expiry times stay
// within 64 bits.
std::optional<qint64> secondsValue(const QJsonValue &value)
{
    constexpr double limit = 1e12;
    // The negated comparison also refuses NaN, since every comparison with NaN is false; fractions
    // are truncated, so 3600.9 gives 3600.
    if (!value.isDouble() || !(std::abs(value.toDouble()) <= limit))
        return std::nullopt;
    return static_cast<qint64>(value.toDouble());
}

} // namespace

bool hasThreeTokenParts(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // "a..c" fails because its middle part is empty, and "a.b.c.d" fails because it has four
    // parts.
    return parts.size() == 3 && std::none_of(parts.begin(), parts.end(), [](const QString &p) { return p.isEmpty(); });
}

std::optional<AuthSession::User> AuthSession::User::fromJson(const QJsonObject &object)
{
    const QUuid id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    // A missing or malformed id gives a null QUuid, which refuses the user and so the whole
    // session.
    if (id.isNull())
        return std::nullopt;
    User user;
    user.id = id;
    const QJsonValue email = object.value(QLatin1String("email"));
    // An empty email string is left absent rather than stored as empty.
    if (email.isString() && !email.toString().isEmpty())
        user.email = email.toString();
    user.userMetadata = object.value(QLatin1String("user_metadata")).toObject();
    const QJsonValue identities = object.value(QLatin1String("identities"));
    if (identities.isArray())
        user.identities = identities.toArray();
    user.json = object;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object, const QDateTime &now)
{
    AuthSession session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    session.tokenType = object.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    if (!hasThreeTokenParts(session.accessToken) || session.refreshToken.isEmpty())
        return std::nullopt;
    const QJsonValue expiresInValue = object.value(QLatin1String("expires_in"));
    const QJsonValue expiresAtValue = object.value(QLatin1String("expires_at"));
    const std::optional<qint64> expiresIn = secondsValue(expiresInValue);
    const std::optional<qint64> expiresAt = secondsValue(expiresAtValue);
    // Refused when neither value is usable, or when either is a number beyond the limit; a value
    // that is not a number is ignored. For example, expires_in 3600 with expires_at "x" is
    // accepted.
    if ((!expiresIn && !expiresAt) || (expiresInValue.isDouble() && !expiresIn)
        || (expiresAtValue.isDouble() && !expiresAt))
        return std::nullopt;
    session.expiresIn = expiresIn.value_or(0);
    // For example, now at 1,000,000 s and expires_in 3600 give expiresAt 1,003,600.
    session.expiresAt = expiresAt ? *expiresAt : now.toSecsSinceEpoch() + session.expiresIn;
    const std::optional<User> user = User::fromJson(object.value(QLatin1String("user")).toObject());
    if (!user)
        return std::nullopt;
    session.user = *user;
    return session;
}

QByteArray AuthSession::encode() const
{
    QJsonObject object;
    object.insert(QLatin1String("access_token"), accessToken);
    object.insert(QLatin1String("token_type"), tokenType);
    object.insert(QLatin1String("expires_in"), expiresIn);
    object.insert(QLatin1String("expires_at"), expiresAt);
    object.insert(QLatin1String("refresh_token"), refreshToken);
    // The user's full JSON is written back, so fields this code does not read survive a store and
    // decode.
    object.insert(QLatin1String("user"), user.json);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AuthSession> AuthSession::decode(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("expires_at")).isDouble())
        return std::nullopt;
    return fromJson(object, {});
}

bool AuthSession::expiresWithin(qint64 marginSeconds, const QDateTime &now) const
{
    // For example, expiresAt 1000 with margin 30 at now 970 gives 970 <= 970, which counts as
    // expiring.
    return expiresAt - marginSeconds <= now.toSecsSinceEpoch();
}

} // namespace velmo
