#pragma once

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
    // How long a later launch tries to reach the holder.
    static constexpr int forwardTimeLimitMs = 800;

    // The lock for dataFolder, or nullptr when another process holds it.
    static std::unique_ptr<SingleInstance> claim(const QString &dataFolder);

    // A later launch: hands arguments (program path first) to the holder and
    // logs "Another Velmo instance (pid N) already running — quitting this
    // one." Returns the line it logged.
    static QString forward(const QString &dataFolder, const QStringList &arguments);

    ~SingleInstance() override;

    // Starts hearing later launches; call once the event loop can run.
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
};

} // namespace velmo
