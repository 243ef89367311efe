/*
 * Finds the process that holds a data folder's instance lock. It reads the id and program name
 * that QLockFile recorded, then checks that this id still runs a program of that file name.
 * otherHolder applies the same test but leaves out this process.
 */
#include "platform/instance_lock.h"

#include "platform/running_copies.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace velmo {

QString InstanceLock::path(const QString &dataFolder)
{
    return dataFolder + u"/velmo.lock"_s;
}

std::optional<qint64> InstanceLock::holder(const QString &dataFolder)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!QLockFile(path(dataFolder)).getLockInfo(&pid, &host, &program) || pid <= 0)
        return std::nullopt;
    // A process of another user's, or one that is gone, shows no executable.
    const QString executable = RunningCopies::executableOf(pid);
    // Both checks guard against an id a new process has taken over. For example, a recorded id
    // that now runs a program with a different file name counts as no holder.
    if (executable.isEmpty() || QFileInfo(executable).fileName() != program)
        return std::nullopt;
    return pid;
}

std::optional<qint64> InstanceLock::otherHolder(const QString &dataFolder)
{
    const std::optional<qint64> pid = holder(dataFolder);
    if (pid == QCoreApplication::applicationPid())
        return std::nullopt;
    return pid;
}

} // namespace velmo
