#pragma once

#include "foundation/cancel_token.h"
#include "platform/network_error.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace velmo {

// One POST to a language model, ready to send: address, headers and time-out
// in the request, the JSON body beside it. The address or headers may carry a
// key, so neither is ever logged.
struct ModelRequest
{
    QNetworkRequest request;
    QByteArray body;

    void setTimeout(std::chrono::milliseconds timeout) { request.setTransferTimeout(int(timeout.count())); }
    std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(request.transferTimeout()); }
};

// What came back. A transfer that failed, or a response that is not HTTP,
// has no status.
struct ModelReply
{
    bool answered = false; // an HTTP status arrived
    int status = 0;
    QByteArray body;
    // Why the transfer failed; unset when a response arrived (HTTP or not).
    std::optional<UrlLoadingCode> errorCode;

    // A short sentence for errorCode; never quotes the address, which can
    // hold a key.
    QString errorText() const;

    bool isOk() const { return answered && status == 200; }
    // The body as UTF-8 text, empty when it does not decode.
    QString bodyText() const;
};

// The network manager shared by every model call (main thread only).
QNetworkAccessManager &modelNetwork();

// Sends the request and waits for the whole reply. Never throws. Tripping
// cancel aborts the transfer, which then fails as cancelled; a token that
// has already tripped sends nothing.
QCoro::Task<ModelReply> sendModelRequest(ModelRequest request, CancelToken cancel = {});

} // namespace velmo
