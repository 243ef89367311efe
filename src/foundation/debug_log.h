#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmo {

// The rolling diagnostic trail: at most this many lines are kept.
inline constexpr int debugLogCapacity = 400;
inline constexpr auto debugLogKey = "debug.log.v1";

// Formats the stamp of a log line: "MM-dd HH:mm:ss" in local time, 24-hour,
// whatever the user's locale.
class DebugLogFormatter
{
public:
    QString format(const QDateTime &moment) const;
};

// The process-wide formatter, created on first use.
const DebugLogFormatter &makeDebugLogFormatter();

// Appends "[stamp] message" to the log kept in the standard defaults and keeps
// the newest 400 lines. Callable from any thread; concurrent calls, in this
// process or in others logging to the same file, lose no line.
void debugLog(const QString &message);

// The stored lines, oldest first (empty when the key holds no list of texts).
QStringList debugLogLines();

// Empties the log and writes that at once, under the lock other processes
// append under, so none of them puts the cleared lines back; while one holds
// the lock, the next write does it.
void clearDebugLog();

} // namespace velmo
