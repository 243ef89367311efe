/*
 * Finds the program's data folder, keeps it private, and appends to files in it with plain POSIX
 * calls. appDataDirectoryURL takes the location from a mutex-guarded override, else a per-process
 * test folder, else the standard data folder. appDataDirectory runs one stat on that path, then
 * either creates the folder owner-only or strips group and other bits from an existing one.
 * appendToPrivateFile opens with O_APPEND, writes in a loop until every byte is out, and reports
 * failure on a short write or a failed close.
 */
#include "foundation/settings/app_data_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

// Guards overrideFolder, which any thread may set or read.
QMutex overrideMutex;
std::optional<QString> overrideFolder;

// One folder per process id, so two test processes never share one; it is built on first use and
// kept for the run.
const QString &perProcessTemporaryFolder()
{
    static const QString folder = QDir::tempPath() + QStringLiteral("/velmo-tests-")
        + QString::number(QCoreApplication::applicationPid());
    return folder;
}

// Computed once, so a later change of the environment's data location is not picked up during the
// run.
const QString &standardFolder()
{
    static const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmo");
    return folder;
}

} // namespace

void setAppDataDirectoryOverride(const std::optional<QString> &folder)
{
    QMutexLocker locker(&overrideMutex);
    overrideFolder = folder;
}

QString appDataDirectoryURL()
{
    {
        QMutexLocker locker(&overrideMutex);
        if (overrideFolder)
            return *overrideFolder;
    }
    // Checked after the override, so an override set in a test still wins.
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return perProcessTemporaryFolder();
    return standardFolder();
}

QString appDataDirectory()
{
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString folder = appDataDirectoryURL();
    // One stat answers both questions; trace writes ask them many times a
    // scan, and QFileInfo would ask the file system once per permission.
    struct stat info;
    const bool isDir = ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    // A path that exists but is not a folder also lands here, and mkdir then fails without a
    // report.
    if (!isDir) {
        // mkdir makes no parents, so they are made first; they get default permissions and only
        // the last folder is owner-only.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, ownerOnly);
    } else if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        // Made by an earlier version with the umask's permissions.
        QFile::setPermissions(folder, ownerOnly);
    }
    return folder;
}

bool appendToPrivateFile(const QString &path, const QByteArray &bytes)
{
    // The mode is used only when the file is created, and the umask can narrow it further; an
    // existing file keeps the permissions it has.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (file < 0)
        return false;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        // A write cut short by a signal is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure too, so the loop cannot spin forever.
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    // The file is closed even after a failed write, and success needs both a clean close and
    // nothing left over.
    return ::close(file) == 0 && left == 0;
}

} // namespace velmo
