#include "ai/model_request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QThread>

#include <QCoroNetworkReply>

#include <memory>

namespace velmo {

namespace {

struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QString ModelReply::errorText() const
{
    return errorCode ? urlLoadingDescription(*errorCode) : QString();
}

QString ModelReply::bodyText() const
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

QNetworkAccessManager &modelNetwork()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    static QNetworkAccessManager *network = new QNetworkAccessManager(QCoreApplication::instance());
    return *network;
}

QCoro::Task<ModelReply> sendModelRequest(ModelRequest request)
{
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(modelNetwork().post(request.request, request.body));
    co_await reply.get();

    ModelReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports the statuses 400, 407 and 418 as protocol or proxy errors;
    // with a status they are the server's answer all the same.
    const QNetworkReply::NetworkError error = reply->error();
    const bool statusError = status.isValid()
        && (error == QNetworkReply::ProtocolInvalidOperationError
            || error == QNetworkReply::ProxyAuthenticationRequiredError);
    // Nothing here aborts a request, so a cancelled one ran out of time.
    if (const std::optional<UrlLoadingCode> failure = urlLoadingCode(*reply); failure && !statusError) {
        result.errorCode = *failure;
    } else {
        result.answered = status.isValid();
        result.status = status.toInt();
        result.body = reply->readAll();
    }
    co_return result;
}

} // namespace velmo
