#include "feeds/feed_request.h"

#include "platform/application_network.h"
#include "platform/network_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <memory>

namespace velmo {

namespace {

struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QNetworkAccessManager &feedNetwork()
{
    static ApplicationNetwork network;
    return network.manager();
}

QCoro::Task<FeedReply> fetchFeed(QUrl address, std::chrono::milliseconds timeout,
                                 QList<QPair<QByteArray, QByteArray>> headers)
{
    QNetworkRequest request(address);
    request.setTransferTimeout(int(timeout.count()));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(feedNetwork().get(request));
    QNetworkReply *const transfer = reply.get();
    if (!transfer->isFinished())
        co_await transfer;

    FeedReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports the statuses 400, 407 and 418 as protocol or proxy errors;
    // with a status they are the server's answer all the same.
    const QNetworkReply::NetworkError error = reply->error();
    const bool statusError = status.isValid()
        && (error == QNetworkReply::ProtocolInvalidOperationError
            || error == QNetworkReply::ProxyAuthenticationRequiredError);
    // A transfer cut off after its headers is a failure too, not a short body.
    if (!status.isValid() || (urlLoadingCode(*reply) && !statusError))
        co_return result;
    result.status = status.toInt();
    result.body = reply->readAll();
    co_return result;
}

} // namespace velmo
