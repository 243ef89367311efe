#include "platform/instance_channel.h"

#include "platform/logging_p.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A sender that neither finishes nor disconnects is dropped after this.
constexpr int readTimeLimitMs = 5000;
constexpr auto bufferProperty = "velmoBuffer";

bool isThisUser(uint uid)
{
    return uid == ::getuid();
}

bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return isThisUser(credentials.uid);
}

} // namespace

std::optional<QString> InstanceChannel::privateRuntimeFolder()
{
    // Not QStandardPaths: where the variable is unset or unusable it falls
    // back to a folder in the shared temporary folder.
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        qCWarning(lcPlatform) << "no private runtime folder (XDG_RUNTIME_DIR is not set): later launches cannot "
                                 "hand over their requests";
        return std::nullopt;
    }
    // A folder others can enter or own would let them take the socket's
    // name and hear this user's links, sign-in links among them.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || !isThisUser(info.ownerId()) || (info.permissions() & others)) {
        qCWarning(lcPlatform).noquote() << u"no private runtime folder (%1 is not this user's alone): later launches "
                                           u"cannot hand over their requests"_s.arg(folder);
        return std::nullopt;
    }
    return folder;
}

std::optional<QString> InstanceChannel::serverName(const QString &dataFolder)
{
    const std::optional<QString> runtime = privateRuntimeFolder();
    if (!runtime)
        return std::nullopt;
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    return *runtime + u"/velmo-"_s + QString::fromLatin1(hash.toHex().left(16)) + u".sock"_s;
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
    // The listener must be this user, as the listener requires of senders.
    if (!peerIsThisUser(socket)) {
        qCWarning(lcPlatform).noquote() << u"the socket %1 belongs to another user: the request is not handed over"_s.arg(name);
        socket.abort();
        return false;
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
