#include "foundation/settings/app_data_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sys/stat.h>

namespace velmo {

namespace {

QMutex overrideMutex;
std::optional<QString> overrideFolder;

const QString &perProcessTemporaryFolder()
{
    static const QString folder = QDir::tempPath() + QStringLiteral("/velmo-tests-")
        + QString::number(QCoreApplication::applicationPid());
    return folder;
}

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
    if (!isDir) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, ownerOnly);
    } else if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        // Made by an earlier version with the umask's permissions.
        QFile::setPermissions(folder, ownerOnly);
    }
    return folder;
}

} // namespace velmo
