#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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
    // named from a hash of the folder, so each data folder has its own.
    static QString serverName(const QString &dataFolder);

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Listens at name, replacing a socket a crashed holder left behind; only
    // the holder of the instance lock may call it. False when it cannot.
    bool listen(const QString &name);

    // Hands one message to the listener at name, waiting at most timeoutMs
    // to connect and deliver. False when nobody took it.
    static bool send(const QString &name, const QByteArray &message, int timeoutMs);

signals:
    // One whole message from a process of this user.
    void messageReceived(const QByteArray &message);

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server;
};

} // namespace velmo
