#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace velmo {

class AuthClient;
class BackendHttpClient;

// Table requests to the backend's REST interface, authorised by the signed-in
// user's token (the public client key when signed out).
class RestClient
{
public:
    struct Upsert
    {
        QString table;
        // One JSON object or an array of them.
        QByteArray rows;
        // Comma-separated conflict columns.
        QString onConflict;
        // true: an existing row is left as it is; false: it is merged.
        bool ignoreDuplicates = false;
        // Ask for the written rows back.
        bool returnRows = false;
    };

    RestClient(BackendHttpClient *http, AuthClient *auth);

    // The response body; a refused request throws a BackendError of the
    // REST domain with the server's message.
    QCoro::Task<QByteArray> upsert(Upsert upsert);

private:
    BackendHttpClient *m_http;
    AuthClient *m_auth;
};

} // namespace velmo
