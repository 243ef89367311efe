#pragma once

#include "backend/rest/rest_query.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo {

class AuthClient;
class BackendHttpClient;
struct HttpRequest;

// Table and function requests to the backend's REST interface, authorised by
// the signed-in user's token (the public client key when signed out). A
// refused request throws a BackendError of the REST domain with the server's
// message; a transfer without an answer throws the URL-loading error. Its
// calls use the client after they suspend: it must outlive every call (the
// backend gateway owns it for the run).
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

    struct Insert
    {
        QString table;
        // One JSON object or an array of them.
        QByteArray rows;
        bool returnRows = false;
    };

    struct Update
    {
        QString table;
        // The columns to change, as one JSON object.
        QByteArray values;
        RestQuery filters;
        bool returnRows = false;
    };

    struct Delete
    {
        QString table;
        RestQuery filters;
        bool returnRows = false;
    };

    // Rows first to last of the ordered result, both included.
    struct Range
    {
        qint64 first = 0;
        qint64 last = 0;
    };

    RestClient(BackendHttpClient *http, AuthClient *auth);

    // Each gives the response body.
    QCoro::Task<QByteArray> upsert(Upsert upsert);
    QCoro::Task<QByteArray> insert(Insert insert);
    QCoro::Task<QByteArray> update(Update update);
    QCoro::Task<QByteArray> remove(Delete remove);
    QCoro::Task<QByteArray> select(QString table, RestQuery query, std::optional<Range> range = std::nullopt);
    // The exact number of matching rows, asked for without the rows; none
    // when the answer carries no count.
    QCoro::Task<std::optional<qint64>> count(QString table, RestQuery query);
    // Calls a backend function with a JSON object of arguments.
    QCoro::Task<QByteArray> rpc(QString function, QByteArray arguments);

    // The count after "/" of a Content-Range value ("0-24/3573"); none for
    // "*" or anything unreadable.
    static std::optional<qint64> contentRangeCount(const QByteArray &contentRange);

private:
    QCoro::Task<QByteArray> execute(HttpRequest request);

    BackendHttpClient *m_http;
    AuthClient *m_auth;
};

} // namespace velmo
