#pragma once

#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLockFile;

namespace velmo {

class InstanceChannel;

// One application per data folder. The first launch takes "velmo.lock" in
// the data folder at entry, before it starts anything, and serves a local
// socket; a later launch hands its arguments over that socket and quits
// without running a single launch step, so it neither reports an unclean
// exit nor touches the running one's marker. A lock whose holder died is
// taken over. Batch jobs, utility and preview launches never take the lock.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // How long a later launch tries to reach the holder, which listens
    // once its application object exists.
    static constexpr int forwardTimeLimitMs = 5000;

    // What claim found: this process holds the lock (instance), another
    // process holds it (neither), or no lock could be made (failure, a line
    // naming the lock file and the cause).
    struct Claim
    {
        std::unique_ptr<SingleInstance> instance;
        QString failure;
    };

    // Takes the lock for dataFolder.
    static Claim claim(const QString &dataFolder);

    // A later launch: hands arguments (program path first) to the holder and
    // logs "Another Velmo instance (pid N) already running — quitting this
    // one." Returns the line it logged; when the holder could not be reached
    // it fails with (and logs) "couldn't reach the running Velmo (pid N): "
    // and why, since the request is then lost.
    static Result<QString, QString> forward(const QString &dataFolder, const QStringList &arguments);

    ~SingleInstance() override;

    // Starts hearing later launches: call as soon as the application object
    // exists, so a request sent while this one starts waits in the socket.
    // Without a private runtime folder it logs why and hears nobody. Later
    // calls do nothing.
    void listen();

    // What a launch request carries; none when the message is malformed.
    static QByteArray encodeRequest(const QStringList &arguments);
    static std::optional<QStringList> decodeRequest(const QByteArray &message);

signals:
    // A later launch's arguments, program path first.
    void forwarded(const QStringList &arguments);

private:
    SingleInstance(QString dataFolder, std::unique_ptr<QLockFile> lock);

    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    InstanceChannel *m_channel = nullptr;
    bool m_listenCalled = false;
};

} // namespace velmo
