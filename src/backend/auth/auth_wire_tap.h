#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;

namespace velmo {

// Watches the backend client's requests and writes one debug-log line for each
// request to the authentication endpoints: path, grant type, status and time,
// or that no response ever arrived. It logs nothing else (no query values but
// the grant type, no headers, no bodies) and changes nothing.
class AuthWireTap
{
public:
    static AuthWireTap &shared();

    // Called by the backend's network manager when it creates a request and
    // when the reply has finished.
    void requestCreated(QNetworkReply *reply) const;
    void replyFinished(QNetworkReply *reply) const;

    // The line for a request to url that got status (none: no response) after
    // milliseconds; none when the path is not an authentication path.
    static std::optional<QString> line(const QUrl &url, std::optional<int> status, qint64 milliseconds);

private:
    AuthWireTap() = default;
};

} // namespace velmo
