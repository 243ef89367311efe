/*
 * Parses the token endpoint's JSON into a session. It rejects any session without a three-part
 * access token, a refresh token, an expiry, and a user with a UUID id. encode writes the stored
 * form with an absolute expires_at, and decode accepts only that form.
 */
#include "backend/auth_session.h"

#include <QJsonDocument>

#include <algorithm>

namespace velmo {

// "a.b.c" passes, while "a.b" and "a..c" fail, because there must be exactly three parts and every
// one must be non-empty.
bool hasThreeTokenParts(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    return parts.size() == 3 && std::none_of(parts.begin(), parts.end(), [](const QString &p) { return p.isEmpty(); });
}

std::optional<AuthSession::User> AuthSession::User::fromJson(const QJsonObject &object)
{
    // A missing or unparsable id gives a null UUID, so the user, and with it the whole session, is
    // rejected.
    const QUuid id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    if (id.isNull())
        return std::nullopt;
    User user;
    user.id = id;
    const QJsonValue email = object.value(QLatin1String("email"));
    if (email.isString() && !email.toString().isEmpty())
        user.email = email.toString();
    user.userMetadata = object.value(QLatin1String("user_metadata")).toObject();
    const QJsonValue identities = object.value(QLatin1String("identities"));
    if (identities.isArray())
        user.identities = identities.toArray();
    // The whole object is kept so that encode writes the user back exactly as received.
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
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    if (!expiresIn.isDouble() && !expiresAt.isDouble())
        return std::nullopt;
    // An absent expires_in reads as 0. expires_at is taken when present, otherwise derived: now at
    // 1700000000 with expires_in 3600 gives 1700003600.
    session.expiresIn = static_cast<qint64>(expiresIn.toDouble());
    session.expiresAt = expiresAt.isDouble() ? static_cast<qint64>(expiresAt.toDouble())
                                             : now.toSecsSinceEpoch() + session.expiresIn;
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
    // The check above guarantees an expires_at, so the default, invalid now is never used to
    // derive it.
    return fromJson(object, {});
}

bool AuthSession::expiresWithin(qint64 marginSeconds, const QDateTime &now) const
{
    // Example: expiresAt 1000, margin 60 and now 940 give true, since 940 <= 940.
    return expiresAt - marginSeconds <= now.toSecsSinceEpoch();
}

} // namespace velmo
