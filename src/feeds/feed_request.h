#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace velmo {

// What a feed answered: the HTTP status with its body, or status 0 when the
// transfer failed, timed out or brought no HTTP reply.
struct FeedReply
{
    int status = 0;
    QByteArray body;

    bool isOk() const { return status == 200; }
};

// The network manager every feed shares (main thread only).
QNetworkAccessManager &feedNetwork();

// One GET with the default cache policy, the given transfer time-out and no
// headers besides the given ones. Never throws; never logs (the address may
// carry a key in its query).
QCoro::Task<FeedReply> fetchFeed(QUrl address, std::chrono::milliseconds timeout,
                                 QList<QPair<QByteArray, QByteArray>> headers = {});

} // namespace velmo
