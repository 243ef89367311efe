/*
 * Chooses the folder for application data. A set override comes first, then a per-process
 * temporary folder when the environment variable XCTestConfigurationFilePath is set, and otherwise
 * the generic writable data location plus "/Velmo".
 */
#include "foundation/app_data_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace velmo {

namespace {

QMutex overrideMutex;
std::optional<QString> overrideFolder;

const QString &perProcessTemporaryFolder()
{
    // The process id keeps concurrent test processes apart. The folder name is fixed on first use.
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
    const QString folder = appDataDirectoryURL();
    // Creates the folder and any missing parents before returning it; appDataDirectoryURL alone
    // creates nothing.
    QDir().mkpath(folder);
    return folder;
}

} // namespace velmo
