/*
 * Maps Qt network reply errors to URL-loading codes, and each code to a short sentence. A
 * transport failure maps to a code. An error that carries the server's own answer maps to none, so
 * the caller handles the HTTP status instead. For a finished reply, a cancellation is taken as a
 * time-out unless markCancelledByCaller set a dynamic property on the reply beforehand.
 */
#include "platform/network_error.h"

namespace velmo {

std::optional<UrlLoadingCode> urlLoadingCode(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        // A transfer that did not fail has nothing to report.
        return std::nullopt;
    case E::ConnectionRefusedError:
        return UrlLoadingCode::cannotConnectToHost;
    case E::RemoteHostClosedError:
        return UrlLoadingCode::networkConnectionLost;
    case E::HostNotFoundError:
        return UrlLoadingCode::cannotFindHost;
    case E::TimeoutError:
        return UrlLoadingCode::timedOut;
    case E::OperationCanceledError:
        return UrlLoadingCode::cancelled;
    case E::SslHandshakeFailedError:
        return UrlLoadingCode::secureConnectionFailed;
    case E::TemporaryNetworkFailureError:
        // A remote close and a temporary failure both read as a lost connection.
        return UrlLoadingCode::networkConnectionLost;
    case E::NetworkSessionFailedError:
        return UrlLoadingCode::notConnectedToInternet;
    case E::BackgroundRequestNotAllowedError:
        return UrlLoadingCode::dataNotAllowed;
    case E::TooManyRedirectsError:
        return UrlLoadingCode::httpTooManyRedirects;
    case E::InsecureRedirectError:
        return UrlLoadingCode::insecureConnectionRefused;
    case E::UnknownNetworkError:
        return UrlLoadingCode::notConnectedToInternet;
    // Every proxy failure reads as a failure to reach the host, since no code is set aside for
    // proxies.
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return UrlLoadingCode::cannotConnectToHost;
    case E::ProtocolUnknownError:
        return UrlLoadingCode::unsupportedURL;
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
        return UrlLoadingCode::badServerResponse;
    // The server answered: its status is the error, not the transport.
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
    case E::ContentNotFoundError:
    case E::AuthenticationRequiredError:
    case E::ContentReSendError:
    case E::ContentConflictError:
    case E::ContentGoneError:
    case E::UnknownContentError:
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
        return std::nullopt;
    }
    // Any error value the switch does not list yields unknown rather than none, so it still counts
    // as a transport failure.
    return UrlLoadingCode::unknown;
}

namespace {
// Name of the dynamic QObject property that marks a reply as aborted by its caller. It lives on
// the reply object, so whoever classifies the reply can read it.
constexpr auto cancelledByCallerProperty = "velmo.cancelledByCaller";
}

std::optional<UrlLoadingCode> urlLoadingCode(const QNetworkReply &reply)
{
    // Example: a reply ended by its transfer time-out has OperationCanceledError and no property,
    // so it yields timedOut. The same reply marked by markCancelledByCaller falls through to the
    // switch and yields cancelled.
    if (reply.error() == QNetworkReply::OperationCanceledError
        && !reply.property(cancelledByCallerProperty).toBool())
        return UrlLoadingCode::timedOut;
    return urlLoadingCode(reply.error());
}

void markCancelledByCaller(QNetworkReply &reply)
{
    // Call this before abort(): the property must already be set when the finished reply's error
    // is read.
    reply.setProperty(cancelledByCallerProperty, true);
}

QString urlLoadingDescription(UrlLoadingCode code)
{
    // Every listed code has its own sentence. unknown, and any value outside the enumeration,
    // leaves the switch and gets the generic sentence.
    switch (code) {
    case UrlLoadingCode::cancelled:
        return QStringLiteral("The request was cancelled.");
    case UrlLoadingCode::badURL:
        return QStringLiteral("The address is not valid.");
    case UrlLoadingCode::timedOut:
        return QStringLiteral("The request timed out.");
    case UrlLoadingCode::unsupportedURL:
        return QStringLiteral("The address uses an unsupported scheme.");
    case UrlLoadingCode::cannotFindHost:
        return QStringLiteral("The server's name could not be resolved.");
    case UrlLoadingCode::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case UrlLoadingCode::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case UrlLoadingCode::httpTooManyRedirects:
        return QStringLiteral("The server redirected too many times.");
    case UrlLoadingCode::resourceUnavailable:
        return QStringLiteral("The resource is unavailable.");
    case UrlLoadingCode::notConnectedToInternet:
        return QStringLiteral("The internet connection appears to be offline.");
    case UrlLoadingCode::badServerResponse:
        return QStringLiteral("The server sent a response that could not be read.");
    case UrlLoadingCode::userAuthenticationRequired:
        return QStringLiteral("The server asked for authentication.");
    case UrlLoadingCode::dataNotAllowed:
        return QStringLiteral("Network data is not allowed.");
    case UrlLoadingCode::insecureConnectionRefused:
        return QStringLiteral("The connection was refused because it is not secure.");
    case UrlLoadingCode::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case UrlLoadingCode::serverCertificateUntrusted:
        return QStringLiteral("The server's certificate is not trusted.");
    case UrlLoadingCode::unknown:
        break;
    }
    return QStringLiteral("The request failed.");
}

} // namespace velmo
