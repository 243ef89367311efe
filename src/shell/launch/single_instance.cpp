#include "shell/launch/single_instance.h"

#include "foundation/debug_log.h"
#include "platform/instance_channel.h"
#include "shell/logging_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString lockPath(const QString &dataFolder)
{
    return dataFolder + u"/velmo.lock"_s;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString &dataFolder)
{
    auto lock = std::make_unique<QLockFile>(lockPath(dataFolder));
    // Only a dead holder frees the lock, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return std::unique_ptr<SingleInstance>(new SingleInstance(dataFolder, std::move(lock)));
}

QString SingleInstance::forward(const QString &dataFolder, const QStringList &arguments)
{
    qint64 holder = 0;
    QString host;
    QString application;
    QLockFile(lockPath(dataFolder)).getLockInfo(&holder, &host, &application);
    if (!InstanceChannel::send(InstanceChannel::serverName(dataFolder), encodeRequest(arguments), forwardTimeLimitMs))
        qCWarning(lcShell) << "the running instance did not take this launch's request";
    const QString line =
        u"Another Velmo instance (pid %1) already running \u2014 quitting this one."_s.arg(holder);
    debugLog(line);
    return line;
}

SingleInstance::SingleInstance(QString dataFolder, std::unique_ptr<QLockFile> lock)
    : m_dataFolder(std::move(dataFolder))
    , m_lock(std::move(lock))
{
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen()
{
    if (m_channel)
        return;
    m_channel = new InstanceChannel(this);
    connect(m_channel, &InstanceChannel::messageReceived, this, [this](const QByteArray &message) {
        if (const std::optional<QStringList> arguments = decodeRequest(message))
            emit forwarded(*arguments);
        else
            qCWarning(lcShell) << "dropped a malformed launch request";
    });
    m_channel->listen(InstanceChannel::serverName(m_dataFolder));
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
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : list.toArray()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace velmo
