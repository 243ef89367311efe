#pragma once

#include "foundation/result.h"
#include "records/digest/widget_snapshot.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <variant>

namespace velmo {

// The file handoff between the app and its command-line intents, through two
// JSON files in the app data directory: the app writes "velmo-snapshot.json"
// for intents to read, and an intent leaves one command in
// "pending-command.json" for the running app to obey once while it is fresh.
// Both files are written whole and atomically.
namespace MacHandoff {

// Why the snapshot cannot answer.
struct SnapshotProblem
{
    enum class Kind { Stale, Missing };
    Kind kind = Kind::Missing;
    QDateTime updatedAt; // Stale only

    static SnapshotProblem stale(const QDateTime &updatedAt) { return {Kind::Stale, updatedAt}; }
    static SnapshotProblem missing() { return {Kind::Missing, {}}; }
    bool operator==(const SnapshotProblem &) const = default;
};

inline constexpr auto snapshotFileName = "velmo-snapshot.json";
inline constexpr auto pendingCommandFileName = "pending-command.json";

// The app data directory; nothing is created.
QString directory();
// Creates the directory with its parents; false when that fails.
bool ensureDirectory();

// True when the file was written.
bool writeSnapshot(const WidgetSnapshot &snapshot);
// The snapshot while it is from the same day as now (in zone) and at most 12
// hours old; otherwise why not.
std::variant<WidgetSnapshot, SnapshotProblem> readSnapshot(const QDateTime &now, const QTimeZone &zone);
// What an intent tells the user; stale times are shown in Clock's time zone.
QString problemText(const SnapshotProblem &problem, const QLocale &locale = QLocale::system());

// Leaves a command for the app, replacing one still pending; failures are
// silent.
void enqueueCommand(const QString &command);
// The same, telling why the command could not be left.
Result<std::monostate, QString> writeCommand(const QString &command);
// The pending command when it is at most 300 s old. Any file found is deleted,
// so a command is handed out at most once.
std::optional<QString> takePendingCommand();
// Deletes the pending command, ignoring every error.
void removePendingCommand();

// Calls handler on the main thread for each change of the directory. Only the
// first call that can watch the directory installs anything; later calls do
// nothing. Call from the main thread.
void watchCommands(std::function<void()> handler);

} // namespace MacHandoff

} // namespace velmo
