/*
 * Derives the client's storage keys from the first label of the backend host: host
 * "ref.example.co" gives "sb-ref-auth-token" and "sb-ref-code-verifier". It also decides whether
 * the URL may be used at all.
 */
#include "backend/backend_configuration.h"

#include "foundation/build/build_settings.h"

#include <QHostAddress>

namespace velmo {

BackendConfiguration BackendConfiguration::fromBuildSettings()
{
    return {QUrl(backendUrl()), backendPublicKey()};
}

QString BackendConfiguration::projectReference() const
{
    return baseUrl.host().section(QLatin1Char('.'), 0, 0);
}

QString BackendConfiguration::sessionStorageKey() const
{
    return QStringLiteral("sb-") + projectReference() + QStringLiteral("-auth-token");
}

QString BackendConfiguration::codeVerifierStorageKey() const
{
    return QStringLiteral("sb-") + projectReference() + QStringLiteral("-code-verifier");
}

bool BackendConfiguration::isSecure() const
{
    if (!baseUrl.isValid() || baseUrl.host().isEmpty())
        return false;
    if (baseUrl.scheme() == QLatin1String("https"))
        return true;
    if (baseUrl.scheme() != QLatin1String("http"))
        return false;
    const QString host = baseUrl.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace velmo
