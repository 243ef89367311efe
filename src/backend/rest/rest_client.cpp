/*
 * Builds each REST call as an HttpRequest for a table path under "/rest/v1/" or a function under
 * "/rest/v1/rpc/", with a Prefer header for conflict handling and returned rows. execute adds the
 * session's bearer token when one is valid and turns any answer outside 200–299 into a REST-domain
 * error. count repeats those steps itself because its total arrives in a header rather than the
 * body. Every call suspends on both the auth client and the HTTP client, so both must stay alive
 * until it completes.
 */
#include "backend/rest/rest_client.h"

#include "backend/auth/auth_client.h"
#include "backend/backend_error.h"
#include "backend/rest/backend_http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

namespace velmo {

namespace {

// The error body's "message" and "code" are used when present. A body that is not a JSON object
// reads as an empty object, so a 409 with no readable message becomes "The backend answered with
// status 409." with an empty code.
BackendError restError(const HttpResponse &response)
{
    const QJsonObject object = response.json().object();
    QString message = object.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = QStringLiteral("The backend answered with status %1.").arg(response.status);
    return BackendError(QLatin1String(BackendError::restApiDomain), response.status, message,
                        object.value(QLatin1String("code")).toString());
}

QString tablePath(const QString &table)
{
    // The table name is percent-encoded as one segment, so a "/" or "?" in it cannot reach another
    // path or start the query.
    return QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(table));
}

// The backend refuses an array whose objects name different columns unless
// the request lists the columns; a row without one of them gets the column's
// default, as it would alone.
void addColumnsOfArray(HttpRequest &request)
{
    // A single-object body, or one that is not JSON, gets no columns list.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isArray())
        return;
    QStringList columns;
    QSet<QString> seen;
    // Names are collected in the order they first appear across rows, each only once and
    // double-quoted. Rows {"a":1} and {"a":2,"b":3} give "a","b", which is then encoded as one
    // value.
    for (const QJsonValue &row : document.array()) {
        const QJsonObject object = row.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                columns.append(QLatin1Char('"') + it.key() + QLatin1Char('"'));
            }
        }
    }
    // An empty array, or rows with no keys, adds no columns item.
    if (!columns.isEmpty()) {
        request.query.addQueryItem(QStringLiteral("columns"),
                                   QString::fromLatin1(QUrl::toPercentEncoding(columns.join(QLatin1Char(',')))));
    }
}

QByteArray returning(bool rows)
{
    // Minimal asks the backend to return no rows in the body.
    return rows ? "return=representation" : "return=minimal";
}

} // namespace

RestClient::RestClient(BackendHttpClient *http, AuthClient *auth)
    : m_http(http)
    , m_auth(auth)
{
}

QCoro::Task<QByteArray> RestClient::upsert(Upsert upsert)
{
    HttpRequest request;
    request.method = "POST";
    request.path = tablePath(upsert.table);
    request.body = upsert.rows;
    addColumnsOfArray(request);
    if (!upsert.onConflict.isEmpty())
        request.query.addQueryItem(QStringLiteral("on_conflict"), upsert.onConflict);
    const QByteArray resolution = upsert.ignoreDuplicates ? "resolution=ignore-duplicates"
                                                          : "resolution=merge-duplicates";
    // With the defaults this becomes "resolution=merge-duplicates,return=minimal".
    request.headers.append({"Prefer", resolution + ',' + returning(upsert.returnRows)});
    co_return co_await execute(std::move(request));
}

QCoro::Task<QByteArray> RestClient::insert(Insert insert)
{
    HttpRequest request;
    request.method = "POST";
    request.path = tablePath(insert.table);
    request.body = insert.rows;
    addColumnsOfArray(request);
    request.headers.append({"Prefer", returning(insert.returnRows)});
    co_return co_await execute(std::move(request));
}

QCoro::Task<QByteArray> RestClient::update(Update update)
{
    HttpRequest request;
    request.method = "PATCH";
    request.path = tablePath(update.table);
    request.query = update.filters.urlQuery();
    request.body = update.values;
    request.headers.append({"Prefer", returning(update.returnRows)});
    co_return co_await execute(std::move(request));
}

QCoro::Task<QByteArray> RestClient::remove(Delete remove)
{
    HttpRequest request;
    request.method = "DELETE";
    request.path = tablePath(remove.table);
    request.query = remove.filters.urlQuery();
    request.headers.append({"Prefer", returning(remove.returnRows)});
    co_return co_await execute(std::move(request));
}

QCoro::Task<QByteArray> RestClient::select(QString table, RestQuery query, std::optional<Range> range)
{
    HttpRequest request;
    request.path = tablePath(table);
    request.query = query.urlQuery();
    // Both ends are included, as Range states, so first 0 and last 999 send "Range: 0-999" and ask
    // for 1000 rows.
    if (range) {
        request.headers.append({QByteArrayLiteral("Range-Unit"), QByteArrayLiteral("items")});
        request.headers.append({"Range", QByteArray::number(range->first) + '-' + QByteArray::number(range->last)});
    }
    co_return co_await execute(std::move(request));
}

QCoro::Task<std::optional<qint64>> RestClient::count(QString table, RestQuery query)
{
    HttpRequest request;
    request.method = "HEAD";
    request.path = tablePath(table);
    request.query = query.urlQuery();
    // This call goes through send directly because execute returns only the body, and the total is
    // carried in Content-Range. The token step is the same one execute performs.
    request.headers.append({QByteArrayLiteral("Prefer"), QByteArrayLiteral("count=exact")});
    if (const std::optional<AuthSession> session = co_await m_auth->validSession())
        request.headers.append({"Authorization", "Bearer " + session->accessToken.toUtf8()});
    const HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.ok())
        throw restError(response);
    co_return contentRangeCount(response.header("Content-Range"));
}

QCoro::Task<QByteArray> RestClient::rpc(QString function, QByteArray arguments)
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/rest/v1/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(function));
    request.body = arguments;
    co_return co_await execute(std::move(request));
}

std::optional<qint64> RestClient::contentRangeCount(const QByteArray &contentRange)
{
    const qsizetype slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    if (!ok || total < 0)
        return std::nullopt;
    return total;
}

QCoro::Task<QByteArray> RestClient::execute(HttpRequest request)
{
    // The token goes after the caller's headers. send sets them after its own defaults, so it
    // replaces the public key's Authorization; with no valid session the public key stays.
    if (const std::optional<AuthSession> session = co_await m_auth->validSession())
        request.headers.append({"Authorization", "Bearer " + session->accessToken.toUtf8()});
    const HttpResponse response = co_await m_http->send(std::move(request));
    // Transport failures thrown by send pass through unchanged; only a received non-2xx answer
    // becomes a REST-domain error here.
    if (!response.ok())
        throw restError(response);
    co_return response.body;
}

} // namespace velmo
