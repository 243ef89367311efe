#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace velmo {

// The local socket over which a later launch hands its request to the
// running application. Only processes of the same user are heard; a message
// is at most messageLimit bytes and ends when the sender disconnects. Main
// thread only.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype messageLimit = 64 * 1024;

    // The socket's path for a data folder: in the user's runtime folder,
    // named from a hash of the folder, so each data folder has its own. None,
    // with the reason logged, without a private runtime folder: never a
    // shared folder such as the temporary one.
    static std::optional<QString> serverName(const QString &dataFolder);
    // The same path, or why there is none ("no private runtime folder (…)"),
    // logging nothing.
    static Result<QString, QString> serverPath(const QString &dataFolder);
    // XDG_RUNTIME_DIR when it is a folder of this user that no one else may
    // enter; none, with the reason logged, otherwise.
    static std::optional<QString> privateRuntimeFolder();

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Listens at name, replacing a socket a crashed holder left behind; only
    // the holder of the instance lock may call it. False when it cannot.
    bool listen(const QString &name);

    // Hands one message to the listener at name, waiting at most timeoutMs
    // to connect and deliver. Fails, saying why, when nobody took it or when
    // the listener is another user's process (also logged).
    static Result<void, QString> send(const QString &name, const QByteArray &message, int timeoutMs);

signals:
    // One whole message from a process of this user.
    void messageReceived(const QByteArray &message);

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server;
};

} // namespace velmo
