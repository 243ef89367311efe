#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

namespace velmo {

// Transport failures are reported in one error domain with the URL-loading
// codes callers and user texts test for. Codes keep their customary values so
// that logs and error reports read the same on every platform.
inline constexpr auto urlLoadingErrorDomain = "NSURLErrorDomain";

enum class UrlLoadingCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    userAuthenticationRequired = -1013,
    dataNotAllowed = -1020,
    insecureConnectionRefused = -1022,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
};

// The URL-loading code of a failed transfer, or none when the error is the
// server's answer (an HTTP status) rather than a transport failure.
std::optional<UrlLoadingCode> urlLoadingCode(QNetworkReply::NetworkError error);

// The same for a finished reply. Qt 6.4 ends a transfer that runs past its
// transfer time-out with OperationCanceledError, so a cancellation counts as
// timed out unless the caller marked the reply with markCancelledByCaller()
// before aborting it.
std::optional<UrlLoadingCode> urlLoadingCode(const QNetworkReply &reply);
void markCancelledByCaller(QNetworkReply &reply);

// A short sentence for the code. It never quotes the URL, whose query may
// carry what must not reach a log.
QString urlLoadingDescription(UrlLoadingCode code);

} // namespace velmo
