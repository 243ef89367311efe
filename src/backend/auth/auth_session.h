#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// A signed-in session as the authentication server hands it out, kept by the
// client in its storage as JSON (the server's own field names).
struct AuthSession
{
    struct User
    {
        QUuid id;
        std::optional<QString> email;
        QJsonObject userMetadata;
        // Absent when the server sent none.
        std::optional<QJsonArray> identities;
        // Everything the server sent, kept so a stored session loses nothing.
        QJsonObject json;

        static std::optional<User> fromJson(const QJsonObject &object);
    };

    QString accessToken;
    QString tokenType;
    QString refreshToken;
    qint64 expiresIn = 0;
    // Seconds since 1970.
    qint64 expiresAt = 0;
    User user;

    // A session from a token answer. expires_at is taken when present, else
    // derived from expires_in and now. None when a member is missing or the
    // access token is not three dot-separated parts.
    static std::optional<AuthSession> fromJson(const QJsonObject &object, const QDateTime &now);

    QByteArray encode() const;
    static std::optional<AuthSession> decode(const QByteArray &bytes);

    QDateTime expiresAtDate() const { return QDateTime::fromSecsSinceEpoch(expiresAt, Qt::UTC); }
    // Expired, or expiring within margin seconds of now.
    bool expiresWithin(qint64 marginSeconds, const QDateTime &now) const;
};

// Whether a token has the three non-empty dot-separated parts of a JSON Web
// Token.
bool hasThreeTokenParts(const QString &token);

} // namespace velmo
