/*
 * Lets one process per data folder own a lock file and serve a local socket, while a later launch
 * sends its arguments there and quits. claim decides which role a process has; forward sends the
 * JSON that encodeRequest builds; on the owner, listen passes each received message through
 * decodeRequest and emits forwarded. The lock is held as long as the SingleInstance object lives.
 */
#include "shell/launch/single_instance.h"

#include "foundation/debug_log.h"
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "shell/logging_p.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

SingleInstance::Claim SingleInstance::claim(const QString &dataFolder)
{
    auto lock = std::make_unique<QLockFile>(InstanceLock::path(dataFolder));
    // Only a dead holder frees the lock, never its age.
    lock->setStaleLockTime(0);
    // Cleared first so a value left over from an earlier call is not reported as this failure's
    // cause.
    errno = 0;
    if (lock->tryLock(0))
        return {std::unique_ptr<SingleInstance>(new SingleInstance(dataFolder, std::move(lock))), {}};
    // Copied at once, since the later error(), QFileInfo and arg calls may change errno.
    const int cause = errno;
    // Another live process holds the lock: both fields stay empty, which main reads as "forward
    // the request".
    if (lock->error() == QLockFile::LockFailedError)
        return {};
    // Anything but a live holder: a folder that cannot be made, no right to
    // write in it, a full disk. Another launch would never start either.
    const QFileInfo folder(dataFolder);
    QString reason;
    // Checked from the folder itself inward; strerror is used only when the system reported a
    // code.
    if (!folder.exists())
        reason = u"the data folder %1 could not be created"_s.arg(dataFolder);
    else if (!folder.isDir())
        reason = u"the data folder %1 is not a folder"_s.arg(dataFolder);
    else if (cause != 0)
        reason = QString::fromLocal8Bit(std::strerror(cause));
    else
        reason = lock->error() == QLockFile::PermissionError ? u"permission denied"_s : u"unknown error"_s;
    return {nullptr, u"velmo: cannot create the instance lock %1: %2"_s.arg(InstanceLock::path(dataFolder), reason)};
}

Result<QString, QString> SingleInstance::forward(const QString &dataFolder, const QStringList &arguments)
{
    qint64 holder = 0;
    QString host;
    QString application;
    // Only the holder's pid is used, for the log lines below; host and application name are read
    // but not used.
    QLockFile(InstanceLock::path(dataFolder)).getLockInfo(&holder, &host, &application);
    const Result<QString, QString> name = InstanceChannel::serverPath(dataFolder);
    // A failure to find the server path becomes the same failure as a failed send, so both are
    // logged and returned alike.
    const Result<void, QString> sent = name ? InstanceChannel::send(*name, encodeRequest(arguments), forwardTimeLimitMs)
                                            : Result<void, QString>::failure(name.error());
    if (!sent) {
        const QString line = u"couldn't reach the running Velmo (pid %1): %2"_s.arg(holder).arg(sent.error());
        debugLog(line);
        return Result<QString, QString>::failure(line);
    }
    const QString line =
        u"Another Velmo instance (pid %1) already running \u2014 quitting this one."_s.arg(holder);
    debugLog(line);
    return Result<QString, QString>::success(line);
}

SingleInstance::SingleInstance(QString dataFolder, std::unique_ptr<QLockFile> lock)
    : m_dataFolder(std::move(dataFolder))
    , m_lock(std::move(lock))
{
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen()
{
    // std::exchange marks the call and returns the old flag, so only the first call goes on.
    if (std::exchange(m_listenCalled, true))
        return;
    const std::optional<QString> name = InstanceChannel::serverName(m_dataFolder);
    if (!name)
        return;
    // Parented to this object, so the channel is deleted with it.
    m_channel = new InstanceChannel(this);
    connect(m_channel, &InstanceChannel::messageReceived, this, [this](const QByteArray &message) {
        if (const std::optional<QStringList> arguments = decodeRequest(message))
            emit forwarded(*arguments);
        else
            qCWarning(lcShell) << "dropped a malformed launch request";
    });
    m_channel->listen(*name);
}

QByteArray SingleInstance::encodeRequest(const QStringList &arguments)
{
    return QJsonDocument(QJsonObject{{u"arguments"_s, QJsonArray::fromStringList(arguments)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<QStringList> SingleInstance::decodeRequest(const QByteArray &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    const QJsonValue list = document.object().value(u"arguments"_s);
    // Invalid JSON gives a null document whose object() is empty, so list is undefined and the
    // request is rejected.
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : list.toArray()) {
        // One non-string element rejects the whole request: {"arguments":["velmo",1]} gives none,
        // {"arguments":["velmo","x"]} gives both strings.
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace velmo
