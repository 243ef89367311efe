/*
 * Lets the first launch listen on a local socket in the private runtime folder, and lets later
 * launches hand it a byte message. serverPath names the socket after a hash of the data folder
 * under a checked XDG_RUNTIME_DIR. accept refuses peers of another uid and read collects bytes
 * until the sender disconnects, which emits messageReceived. A socket that sends too much or is
 * too slow is dropped instead. send retries the connection until its deadline, checks the
 * listener's uid, writes the message and disconnects.
 */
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
// A dynamic property on each accepted socket that holds the bytes read so far. read appends to it,
// and the disconnected handler takes it as the whole message.
constexpr auto bufferProperty = "velmoBuffer";

bool isThisUser(uint uid)
{
    return uid == ::getuid();
}

bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred credentials{};
    // SO_PEERCRED fills ucred with the peer process's credentials. A failing call counts as
    // another user, so the connection is refused.
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return isThisUser(credentials.uid);
}

// XDG_RUNTIME_DIR when it is private, or why it is not.
Result<QString, QString> checkedRuntimeFolder()
{
    using Checked = Result<QString, QString>;
    // Not QStandardPaths: where the variable is unset or unusable it falls
    // back to a folder in the shared temporary folder.
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return Checked::failure(u"no private runtime folder (XDG_RUNTIME_DIR is not set)"_s);
    // A folder others can enter or own would let them take the socket's
    // name and hear this user's links, sign-in links among them.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo info(folder);
    // Any symlink is rejected outright. Otherwise the folder must be a directory owned by this uid
    // with no group or other bits set: mode 0700 passes, 0750 fails.
    if (info.isSymLink() || !info.isDir() || !isThisUser(info.ownerId()) || (info.permissions() & others))
        return Checked::failure(u"no private runtime folder (%1 is not this user's alone)"_s.arg(folder));
    return Checked::success(folder);
}

std::optional<QString> logged(const Result<QString, QString> &checked)
{
    if (!checked)
        qCWarning(lcPlatform).noquote() << checked.error() + u": later launches cannot hand over their requests"_s;
    return checked.toOptional();
}

} // namespace

std::optional<QString> InstanceChannel::privateRuntimeFolder()
{
    return logged(checkedRuntimeFolder());
}

Result<QString, QString> InstanceChannel::serverPath(const QString &dataFolder)
{
    const Result<QString, QString> runtime = checkedRuntimeFolder();
    if (!runtime)
        return runtime;
    // cleanPath makes "/a/b/" and "/a//b" give the same socket. The name keeps 16 hex digits, the
    // first 8 bytes of the SHA-256 digest.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    return Result<QString, QString>::success(*runtime + u"/velmo-"_s + QString::fromLatin1(hash.toHex().left(16))
                                             + u".sock"_s);
}

std::optional<QString> InstanceChannel::serverName(const QString &dataFolder)
{
    return logged(serverPath(dataFolder));
}

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // UserAccessOption limits the socket file to this user; accept still checks each peer's uid.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString &name)
{
    // A socket file already left under this name would make listen fail, so it is removed first.
    QLocalServer::removeServer(name);
    if (m_server->listen(name))
        return true;
    qCWarning(lcPlatform) << "cannot listen for later launches:" << m_server->errorString();
    return false;
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A refused peer is aborted and freed before any of its bytes are read.
        if (!peerIsThisUser(*socket)) {
            qCWarning(lcPlatform) << "dropped a launch request from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Reads what arrived with the disconnect before taking the buffer. After the time
            // limit the buffer is emptied before abort, so the disconnect that follows emits
            // nothing.
            read(socket);
            const QByteArray message = socket->property(bufferProperty).toByteArray();
            socket->deleteLater();
            if (!message.isEmpty())
                emit messageReceived(message);
        });
        // The timer is parented to the socket, so it goes away with a socket that finished
        // earlier.
        QTimer::singleShot(readTimeLimitMs, socket, [socket] {
            socket->setProperty(bufferProperty, QByteArray());
            socket->abort();
        });
        // Bytes may already be waiting from before readyRead was connected.
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    buffer += socket->readAll();
    // The limit applies to the running total, so a message split across many reads is still
    // capped.
    if (buffer.size() > messageLimit) {
        qCWarning(lcPlatform) << "dropped an oversized launch request";
        socket->setProperty(bufferProperty, QByteArray());
        // Disconnecting from this first keeps the disconnected handler from running for a dropped
        // socket.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty(bufferProperty, buffer);
}

Result<void, QString> InstanceChannel::send(const QString &name, const QByteArray &message, int timeoutMs)
{
    using Sent = Result<void, QString>;
    // Refused before connecting, since the listener would drop it anyway.
    if (message.size() > messageLimit)
        return Sent::failure(u"the request is larger than %1 KiB"_s.arg(messageLimit / 1024));
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The holder takes the lock before it listens: retry until it does.
    for (;;) {
        socket.connectToServer(name);
        // Each attempt waits only for the time left, clamped at zero.
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) {
            // Whole seconds for the message, at least 1: 2500 ms reads as 2 s and 800 ms reads as
            // 1 s.
            const QString seconds = QString::number(qMax(1, timeoutMs / 1000));
            switch (socket.error()) {
            case QLocalSocket::ServerNotFoundError:
                return Sent::failure(u"nothing listened at %1 within %2 s"_s.arg(name, seconds));
            case QLocalSocket::ConnectionRefusedError:
                return Sent::failure(u"%1 refused the connection for %2 s"_s.arg(name, seconds));
            default:
                return Sent::failure(u"no answer at %1 within %2 s (%3)"_s.arg(name, seconds, socket.errorString()));
            }
        }
        ::usleep(20 * 1000);
    }
    // The listener must be this user, as the listener requires of senders.
    if (!peerIsThisUser(socket)) {
        const QString why = u"the socket %1 belongs to another user"_s.arg(name);
        qCWarning(lcPlatform).noquote() << why + u": the request is not handed over"_s;
        socket.abort();
        return Sent::failure(why);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        // Loops until everything is written. Each wait is bounded by the time left, but is at
        // least 1 ms.
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return Sent::failure(u"the request could not be written to %1 (%2)"_s.arg(name, socket.errorString()));
    }
    // The disconnect tells the listener that the message is complete; its disconnected handler
    // then emits it.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
    // Success means the bytes were written, not that the listener accepted them.
    return Sent::success();
}

} // namespace velmo
