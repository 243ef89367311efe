#include "ai/model_request.h"

#include "platform/application_network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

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
    static ApplicationNetwork network;
    return network.manager();
}

QCoro::Task<ModelReply> sendModelRequest(ModelRequest request, CancelToken cancel)
{
    if (cancel.isCancelled()) {
        ModelReply cancelled;
        cancelled.errorCode = UrlLoadingCode::cancelled;
        co_return cancelled;
    }
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(modelNetwork().post(request.request, request.body));
    QNetworkReply *const transfer = reply.get();
    const QMetaObject::Connection abortOnCancel = cancel.onCancel(transfer, [transfer] {
        markCancelledByCaller(*transfer);
        transfer->abort();
    });
    if (!transfer->isFinished())
        co_await transfer;
    QObject::disconnect(abortOnCancel);

    ModelReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports the statuses 400, 407 and 418 as protocol or proxy errors;
    // with a status they are the server's answer all the same.
    const QNetworkReply::NetworkError error = reply->error();
    const bool statusError = status.isValid()
        && (error == QNetworkReply::ProtocolInvalidOperationError
            || error == QNetworkReply::ProxyAuthenticationRequiredError);
    // A cancellation not marked as the caller's ran out of time.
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
