#pragma once

#include "platform/network_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace velmo {

// The one error the backend layer throws: a domain, a code within it and a
// sentence that can be shown or logged. Descriptions never carry a password,
// token or link code.
class BackendError : public std::exception
{
public:
    // The server refused an authentication call; the code is the HTTP status.
    static constexpr auto authApiDomain = "Backend.Auth";
    // The server refused a table request; the code is the HTTP status.
    static constexpr auto restApiDomain = "Backend.Rest";
    // The client refused something before or after the wire (bad link, no
    // verifier, unreadable answer); the code is a LocalCode.
    static constexpr auto clientDomain = "Backend.Client";
    // The gateway's own authentication errors, always code -1.
    static constexpr auto velmoAuthDomain = "Velmo.Auth";

    enum LocalCode : int {
        invalidResponse = 1,
        malformedToken = 2,
        foreignLink = 3,
        refusedLink = 4,
        linkError = 5,
        notSignedIn = 6,
        insecureBackend = 7,
        unencodableValue = 8,
    };

    BackendError(QString domain, int code, QString description, QString serverCode = {});

    static BackendError transport(UrlLoadingCode code);
    static BackendError client(LocalCode code, const QString &description);
    static BackendError velmoAuth(const QString &description);
    // A transfer the program ended itself because it quits: a cancellation
    // of the URL-loading domain, not a failure of the request, which may or
    // may not have reached the server.
    static BackendError endedByQuit();

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &localizedDescription() const { return m_description; }
    // The server's machine-readable error name ("invalid_credentials"), if any.
    const QString &serverCode() const { return m_serverCode; }

    // The URL-loading code when this is a transport failure.
    std::optional<UrlLoadingCode> urlLoadingCode() const;
    bool isEndedByQuit() const { return m_endedByQuit; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QString m_serverCode;
    QByteArray m_what;
    bool m_endedByQuit = false;
};

// Whether the error ended a backend request at the program's own quit. Such
// an ending is no failure: nothing is reported, retried or shown for it.
bool isQuitCancellation(const std::exception &error);

} // namespace velmo
