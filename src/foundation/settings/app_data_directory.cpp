#include "foundation/settings/app_data_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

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
    constexpr QFileDevice::Permissions othersMayEnter = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString folder = appDataDirectoryURL();
    const QFileInfo info(folder);
    if (!info.isDir()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(folder, ownerOnly);
    } else if (info.permissions() & othersMayEnter) {
        // Made by an earlier version with the umask's permissions.
        QFile::setPermissions(folder, ownerOnly);
    }
    return folder;
}

} // namespace velmo
