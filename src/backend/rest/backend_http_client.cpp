#include "backend/rest/backend_http_client.h"

#include "backend/auth/auth_wire_tap.h"
#include "backend/backend_error.h"
#include "backend/offline/offline_table_copy.h"
#include "foundation/time/clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace velmo {

namespace {

// Stamps every request for the wire tap when it is created and hands it the
// finished reply.
class TappedNetworkAccessManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        AuthWireTap::shared().requestCreated(reply);
        connect(reply, &QNetworkReply::finished, reply, [reply] { AuthWireTap::shared().replyFinished(reply); });
        return reply;
    }
};

struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

BackendHttpClient::BackendHttpClient(BackendConfiguration configuration, QObject *parent)
    : BackendHttpClient(std::move(configuration), Limits{}, parent)
{
}

BackendHttpClient::BackendHttpClient(BackendConfiguration configuration, Limits limits, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_limits(limits)
    , m_manager(new TappedNetworkAccessManager(this))
{
    // Never follow a redirect to something less secure than where we started.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Quit while everything is still alive: a reply deleted with its manager
    // never finishes, and the tasks awaiting it would stay suspended.
    if (const QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &BackendHttpClient::abortForQuit);
}

BackendHttpClient::~BackendHttpClient() = default;

void BackendHttpClient::abortForQuit()
{
    m_quitting = true;
    // An abort resumes the awaiting task at once, and it may let go of
    // other replies.
    QList<QPointer<QNetworkReply>> live;
    for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        live.append(reply);
    for (const QPointer<QNetworkReply> &reply : std::as_const(live)) {
        if (reply && reply->isRunning()) {
            markCancelledByCaller(*reply);
            reply->abort();
        }
    }
}

void BackendHttpClient::setOfflineCopy(std::unique_ptr<OfflineTableCopy> copy)
{
    m_offline = std::move(copy);
}

QCoro::Task<HttpResponse> BackendHttpClient::send(HttpRequest request)
{
    if (m_offline)
        co_return m_offline->answer(request);
    if (!m_configuration.isSecure())
        throw BackendError::transport(UrlLoadingCode::insecureConnectionRefused);
    // Nothing would be left to finish a request started now.
    if (m_quitting)
        throw BackendError::endedByQuit();

    QUrl url = m_configuration.baseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + request.path);
    url.setQuery(request.query);

    QNetworkRequest networkRequest(url);
    const QByteArray key = m_configuration.publicKey.toUtf8();
    networkRequest.setRawHeader("apikey", key);
    networkRequest.setRawHeader("Authorization", "Bearer " + key);
    networkRequest.setRawHeader("Accept", "application/json");
    if (!request.body.isEmpty())
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    // A HEAD answer has no body, which only the dedicated call expects.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        request.method == "HEAD" ? m_manager->head(networkRequest)
                                 : m_manager->sendCustomRequest(networkRequest, request.method, request.body));
    QNetworkReply *raw = reply.get();

    // Both limits run on the Clock, so tests move time instead of racing it.
    // An abort the caller did not ask for reads as a time-out: the whole
    // transfer's deadline, and a stall that every byte either way restarts.
    ClockTimer *deadline = Clock::current().createTimer(raw);
    connect(deadline, &ClockTimer::timeout, raw, &QNetworkReply::abort);
    deadline->start(m_limits.resourceTimeout, false);
    ClockTimer *stall = Clock::current().createTimer(raw);
    connect(stall, &ClockTimer::timeout, raw, &QNetworkReply::abort);
    const auto progressed = [stall, limit = m_limits.requestTimeout] { stall->start(limit, false); };
    connect(raw, &QNetworkReply::uploadProgress, stall, progressed);
    connect(raw, &QNetworkReply::downloadProgress, stall, progressed);
    connect(raw, &QNetworkReply::metaDataChanged, stall, progressed);
    progressed();
    if (request.cancelScope) {
        connect(request.cancelScope, &QObject::destroyed, raw, [raw] {
            markCancelledByCaller(*raw);
            raw->abort();
        });
    }

    co_await raw;
    deadline->stop();
    stall->stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && raw->error() != QNetworkReply::OperationCanceledError)
        co_return HttpResponse{status.toInt(), raw->readAll(), raw->rawHeaderPairs()};
    const std::optional<UrlLoadingCode> code = urlLoadingCode(*raw);
    // Callers tell the quit's own aborts from failures.
    if (m_quitting && code == UrlLoadingCode::cancelled)
        throw BackendError::endedByQuit();
    throw BackendError::transport(code.value_or(UrlLoadingCode::badServerResponse));
}

} // namespace velmo
