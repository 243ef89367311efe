#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// Crash reports of this program. On Linux systemd-coredump keeps them as
// "core.<executable>.<uid>.<boot id>.<pid>.<time>[.zst]".
struct CrashReports
{
    CrashReports() = delete;

    static constexpr qint64 recentSeconds = 86400;
    static constexpr auto namePrefix = "core.velmo.";

    // "/var/lib/systemd/coredump".
    static QString defaultDirectory();

    // The file name (not the path) of the first entry, in listing order,
    // whose name begins "core.velmo." followed by this user's id and that was
    // modified strictly after now minus a day (the folder is shared by every
    // user of the machine). None when the folder is missing or unreadable.
    static std::optional<QString> findRecent(const QString &directory, const QDateTime &now);
};

} // namespace velmo
