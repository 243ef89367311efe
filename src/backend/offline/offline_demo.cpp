/*
 * Builds the offline demonstration session: when it is offered, which address may use it, the
 * refusal text for other addresses, and the session itself. The user id is fixed, so every offline
 * run shares one identity.
 */
#include "backend/offline/offline_demo.h"

#include "foundation/build/build_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

namespace velmo {

QUuid OfflineDemo::userId()
{
    return QUuid(QStringLiteral("d3e0da7a-0000-4000-8000-00000000de30"));
}

bool OfflineDemo::offered(const BackendConfiguration &configuration)
{
    // Both conditions must hold: the variable is exactly "1", not some other truthy text, and no
    // backend address is configured.
    return qgetenv("VELMO_DEMO") == "1" && configuration.baseUrl.isEmpty();
}

bool OfflineDemo::isDemoAddress(const QString &email)
{
    const QString demo = demoEmail();
    // The typed address is trimmed and compared ignoring case; when no demonstration address is
    // configured, no address matches.
    return !demo.isEmpty() && email.trimmed().compare(demo, Qt::CaseInsensitive) == 0;
}

QString OfflineDemo::otherAddressText()
{
    return QStringLiteral("Demo mode has no backend: only the demonstration address, %1, signs in offline.")
        .arg(demoEmail());
}

AuthSession OfflineDemo::session(const QString &email)
{
    AuthSession session;
    session.tokenType = QStringLiteral("bearer");
    // Nothing refreshes it: it lasts until sign-out or the end of the run.
    session.expiresAt = QDateTime(QDate(9999, 12, 31), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    session.user.id = userId();
    session.user.email = email.trimmed();
    // The name the demonstration digest greets, so home and digest agree.
    session.user.userMetadata = QJsonObject{{QStringLiteral("first_name"), demoFirstName()}};
    // The raw user object mirrors the typed fields, with the id written without braces, for code
    // that reads the JSON form.
    session.user.json = QJsonObject{{QStringLiteral("id"), userId().toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("email"), email.trimmed()},
                                    {QStringLiteral("user_metadata"), session.user.userMetadata}};
    return session;
}

} // namespace velmo
