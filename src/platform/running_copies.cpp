#include "platform/running_copies.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString ownExecutable()
{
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
    if (target.endsWith(deleted))
        return target.chopped(deleted.size());
    return target;
}

bool RunningCopies::isCopy(qint64 pid)
{
    if (pid == ::getpid())
        return true;
    if (pid <= 0 || !ownedByThisUser(pid))
        return false;
    const QString executable = executableOf(pid);
    return !executable.isEmpty() && executable == ownExecutable();
}

QList<qint64> RunningCopies::list()
{
    QList<qint64> copies;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && isCopy(pid))
            copies.append(pid);
    }
    if (!copies.contains(qint64(::getpid())))
        copies.append(::getpid());
    std::sort(copies.begin(), copies.end());
    return copies;
}

} // namespace velmo
