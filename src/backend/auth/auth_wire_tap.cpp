/*
 * Logs one debug line per authentication-endpoint request. requestCreated stamps the reply with
 * its start time as a dynamic property. replyFinished reads that stamp back, takes the HTTP status
 * if one arrived, and hands both to line, which formats the text or returns none for any other
 * path.
 */
#include "backend/auth/auth_wire_tap.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

#include <QNetworkReply>

namespace velmo {

namespace {

// Carries the start time, in milliseconds since the epoch, on the reply itself from requestCreated
// to replyFinished.
constexpr auto startedAtProperty = "velmo.wireTap.startedAt";

QString grantOf(const QUrl &url)
{
    if (!url.hasQuery())
        return QStringLiteral("-");
    const QString query = url.query(QUrl::FullyEncoded);
    // Scans the still-encoded query pairs, so the grant value comes back as it travels:
    // "a=1&grant_type=password" gives "password", and a query without such a pair gives "-".
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        if (item.startsWith(QLatin1String("grant_type=")))
            return item.mid(int(qstrlen("grant_type=")));
    }
    return QStringLiteral("-");
}

} // namespace

AuthWireTap &AuthWireTap::shared()
{
    static AuthWireTap tap;
    return tap;
}

void AuthWireTap::requestCreated(QNetworkReply *reply) const
{
    reply->setProperty(startedAtProperty, Clock::current().now().toMSecsSinceEpoch());
}

void AuthWireTap::replyFinished(QNetworkReply *reply) const
{
    const QVariant started = reply->property(startedAtProperty);
    // A reply never stamped by requestCreated reports 0 ms rather than a time since 1970.
    const qint64 elapsed = started.isValid() ? Clock::current().now().toMSecsSinceEpoch() - started.toLongLong() : 0;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> code = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    if (const std::optional<QString> text = line(reply->request().url(), code, elapsed))
        debugLog(*text);
}

std::optional<QString> AuthWireTap::line(const QUrl &url, std::optional<int> status, qint64 milliseconds)
{
    if (!url.isValid() || !url.path().contains(QLatin1String("/auth/v1")))
        return std::nullopt;
    const QString path = url.path().isEmpty() ? QStringLiteral("?") : url.path();
    QString text = QStringLiteral("auth wire: ") + path + QStringLiteral(" grant=") + grantOf(url);
    if (status) {
        // Only 2xx counts as ok; status 400 after 120 ms adds " status=400 SERVER REJECTED 120ms".
        const bool ok = *status >= 200 && *status < 300;
        text += QStringLiteral(" status=") + QString::number(*status) + QLatin1Char(' ')
            + (ok ? QStringLiteral("ok") : QStringLiteral("SERVER REJECTED")) + QLatin1Char(' ')
            + QString::number(milliseconds) + QStringLiteral("ms");
    } else {
        text += QStringLiteral(" — LOCAL FAILURE, no response ever arrived (never left the machine or died in "
                               "transit) after ")
            + QString::number(milliseconds) + QStringLiteral("ms");
    }
    return text;
}

} // namespace velmo
