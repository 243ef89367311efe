#include "platform/instance_channel.h"

#include "platform/logging_p.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A sender that neither finishes nor disconnects is dropped after this.
constexpr int readTimeLimitMs = 5000;
constexpr auto bufferProperty = "velmoBuffer";

bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString InstanceChannel::serverName(const QString &dataFolder)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    return runtime + u"/velmo-"_s + QString::fromLatin1(hash.toHex().left(16)) + u".sock"_s;
}

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString &name)
{
    QLocalServer::removeServer(name);
    if (m_server->listen(name))
        return true;
    qCWarning(lcPlatform) << "cannot listen for later launches:" << m_server->errorString();
    return false;
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            qCWarning(lcPlatform) << "dropped a launch request from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            read(socket);
            const QByteArray message = socket->property(bufferProperty).toByteArray();
            socket->deleteLater();
            if (!message.isEmpty())
                emit messageReceived(message);
        });
        QTimer::singleShot(readTimeLimitMs, socket, [socket] {
            socket->setProperty(bufferProperty, QByteArray());
            socket->abort();
        });
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > messageLimit) {
        qCWarning(lcPlatform) << "dropped an oversized launch request";
        socket->setProperty(bufferProperty, QByteArray());
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty(bufferProperty, buffer);
}

bool InstanceChannel::send(const QString &name, const QByteArray &message, int timeoutMs)
{
    if (message.size() > messageLimit)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The holder takes the lock before it listens: retry until it does.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        ::usleep(20 * 1000);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
    return true;
}

} // namespace velmo
