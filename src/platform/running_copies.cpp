/*
 * Decides whether a process is a copy of this program by comparing its /proc exe link with this
 * process's own link. Another user's process is rejected before its link is read.
 */
#include "platform/running_copies.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString ownExecutable()
{
    // Read once and cached, so later calls compare against the path this process started from.
    static const QString path = RunningCopies::executableOf(::getpid());
    return path;
}

bool ownedByThisUser(qint64 pid)
{
    struct stat info{};
    const QByteArray path = QFile::encodeName(u"/proc/%1"_s.arg(pid));
    return ::stat(path.constData(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

QString RunningCopies::executableOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString target = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    constexpr QStringView deleted = u" (deleted)";
    // For example, "/opt/app/bin (deleted)" becomes "/opt/app/bin", so a copy whose file was
    // replaced still matches.
    if (target.endsWith(deleted))
        return target.chopped(deleted.size());
    return target;
}

bool RunningCopies::isCopy(qint64 pid)
{
    if (pid == ::getpid())
        return true;
    // Ownership is checked on the /proc folder's owner against this process's real user id, before
    // the exe link is read.
    if (pid <= 0 || !ownedByThisUser(pid))
        return false;
    const QString executable = executableOf(pid);
    return !executable.isEmpty() && executable == ownExecutable();
}

} // namespace velmo
