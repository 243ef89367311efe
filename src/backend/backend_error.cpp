/*
 * Builds the backend's errors, with factories fixing the domain and code. A UTF-8 copy of the
 * description is kept so that what() returns a pointer valid for as long as the error lives.
 */
#include "backend/backend_error.h"

namespace velmo {

BackendError::BackendError(QString domain, int code, QString description, QString serverCode)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_serverCode(std::move(serverCode))
    , m_what(m_description.toUtf8())
{
}

BackendError BackendError::transport(UrlLoadingCode code)
{
    return BackendError(QLatin1String(urlLoadingErrorDomain), static_cast<int>(code), urlLoadingDescription(code));
}

BackendError BackendError::client(LocalCode code, const QString &description)
{
    return BackendError(QLatin1String(clientDomain), code, description);
}

BackendError BackendError::velmoAuth(const QString &description)
{
    return BackendError(QLatin1String(velmoAuthDomain), -1, description);
}

BackendError BackendError::endedByQuit()
{
    // Still a cancelled transport error, so urlLoadingCode reports cancellation; only the flag
    // tells a quit apart.
    BackendError error = transport(UrlLoadingCode::cancelled);
    error.m_endedByQuit = true;
    return error;
}

std::optional<UrlLoadingCode> BackendError::urlLoadingCode() const
{
    // Codes of other domains are not URL-loading codes and give none.
    if (m_domain != QLatin1String(urlLoadingErrorDomain))
        return std::nullopt;
    return static_cast<UrlLoadingCode>(m_code);
}

bool isQuitCancellation(const std::exception &error)
{
    // Any other exception type yields false.
    const auto *backend = dynamic_cast<const BackendError *>(&error);
    return backend && backend->isEndedByQuit();
}

} // namespace velmo
