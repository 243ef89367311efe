/*
 * Builds one table upsert as a POST under /rest/v1/ and sends it. The conflict columns become an
 * on_conflict query item, and the duplicate and return choices are joined into one Prefer header.
 * The token of the session that validSession yields, if any, becomes a bearer header. Any reply
 * that is not ok is turned by restError into a thrown BackendError.
 */
#include "backend/rest_client.h"

#include "backend/auth_client.h"
#include "backend/backend_error.h"
#include "backend/backend_http_client.h"

#include <QJsonObject>

namespace velmo {

namespace {

BackendError restError(const HttpResponse &response)
{
    const QJsonObject object = response.json().object();
    QString message = object.value(QLatin1String("message")).toString();
    // A reply with no non-empty message still gets a text naming its status, such as "The backend
    // answered with status 409.".
    if (message.isEmpty())
        message = QStringLiteral("The backend answered with status %1.").arg(response.status);
    return BackendError(QLatin1String(BackendError::restApiDomain), response.status, message,
                        object.value(QLatin1String("code")).toString());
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
    request.path = QStringLiteral("/rest/v1/") + upsert.table;
    if (!upsert.onConflict.isEmpty())
        request.query.addQueryItem(QStringLiteral("on_conflict"), upsert.onConflict);
    const QByteArray resolution = upsert.ignoreDuplicates ? "resolution=ignore-duplicates"
                                                          : "resolution=merge-duplicates";
    // With ignoreDuplicates and returnRows both set, the header reads
    // "resolution=ignore-duplicates,return=representation".
    request.headers.append({"Prefer", resolution + (upsert.returnRows ? ",return=representation" : ",return=minimal")});
    if (const std::optional<AuthSession> session = co_await m_auth->validSession())
        request.headers.append({"Authorization", "Bearer " + session->accessToken.toUtf8()});
    request.body = upsert.rows;
    const HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.ok())
        throw restError(response);
    co_return response.body;
}

} // namespace velmo
