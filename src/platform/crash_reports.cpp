/*
 * Finds, in a core-dump folder, a file named for this program and the calling user's id that was
 * modified within the last recentSeconds before the given now; defaultDirectory supplies the
 * system folder.
 */
#include "platform/crash_reports.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace velmo {

QString CrashReports::defaultDirectory()
{
    return QStringLiteral("/var/lib/systemd/coredump");
}

std::optional<QString> CrashReports::findRecent(const QString &directory, const QDateTime &now)
{
    const QDir folder(directory);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    const QDateTime cutoff = now.addSecs(-recentSeconds);
    // The trailing dot keeps uid 100 from matching the files of uid 1000.
    const QString prefix = QLatin1String(namePrefix) + QString::number(getuid()) + QLatin1Char('.');
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QDateTime modified = QFileInfo(folder.filePath(name)).lastModified();
        if (modified.isValid() && modified > cutoff)
            return name;
    }
    return std::nullopt;
}

} // namespace velmo
