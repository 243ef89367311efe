/*
 * Exchanges data between the app and its command-line intents through two JSON files in the app
 * data directory. Writes go through QSaveFile, so readers see either the old file or the whole new
 * one. readSnapshot decodes the snapshot and rejects it when it is too old or from another local
 * day. An intent's command is written with a timestamp, and takePendingCommand deletes the file
 * before judging it, so a command is handed out at most once. A single process-wide watcher calls
 * the app back when the folder changes.
 */
#include "mac/mac_handoff.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/time/clock.h"
#include "foundation/text/strict_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace velmo::MacHandoff {

namespace {

// 300 s is five minutes; 43200 s is twelve hours.
constexpr double freshCommandSeconds = 300;
constexpr double freshSnapshotSeconds = 43200;

// The one watcher of the process; kept until the process ends.
QFileSystemWatcher *installedWatcher = nullptr;

QString filePath(const char *name)
{
    return directory() + u'/' + QLatin1String(name);
}

// QSaveFile writes to a temporary file and renames it only on commit; on any earlier return the
// old file stays untouched and the temporary is discarded.
bool writeAtomically(const QString &path, const QJsonObject &object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(privateFilePermissions);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// None when the file cannot be opened, the JSON is malformed, or the top level is not an object,
// such as an array.
std::optional<QJsonObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Negative when to lies before from; millisecond precision.
double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / 1000.0;
}

} // namespace

QString directory()
{
    return appDataDirectoryURL();
}

bool ensureDirectory()
{
    return QFileInfo(appDataDirectory()).isDir();
}

bool writeSnapshot(const WidgetSnapshot &snapshot)
{
    if (!ensureDirectory())
        return false;
    return writeAtomically(filePath(snapshotFileName), snapshot.toJson(DateCoding::referenceSeconds));
}

std::variant<WidgetSnapshot, SnapshotProblem> readSnapshot(const QDateTime &now, const QTimeZone &zone)
{
    const std::optional<QJsonObject> object = readObject(filePath(snapshotFileName));
    if (!object)
        return SnapshotProblem::missing();
    Result<WidgetSnapshot, QString> snapshot = WidgetSnapshot::fromJson(*object, DateCoding::referenceSeconds);
    // A file that does not decode is treated exactly like a missing one.
    if (!snapshot)
        return SnapshotProblem::missing();
    const QDateTime updatedAt = snapshot->updatedAt;
    // Two separate checks. A snapshot from the future has a negative age and passes the first; one
    // written at 23:30 and read at 00:10 is only 40 minutes old but fails the second.
    if (secondsBetween(updatedAt, now) > freshSnapshotSeconds)
        return SnapshotProblem::stale(updatedAt);
    if (updatedAt.toTimeZone(zone).date() != now.toTimeZone(zone).date())
        return SnapshotProblem::stale(updatedAt);
    return std::move(snapshot).value();
}

QString problemText(const SnapshotProblem &problem, const QLocale &locale)
{
    if (problem.kind == SnapshotProblem::Kind::Missing)
        return QStringLiteral("I don't have a velmo for you yet. Open Velmo on your computer and run a scan first.");
    // Only the time is shown, in Clock's zone, not in the zone that readSnapshot was given.
    const QTime time = problem.updatedAt.toTimeZone(Clock::current().timeZone()).time();
    return QStringLiteral("Your velmo is out of date — the last one is from ") + locale.toString(time, QLocale::ShortFormat)
        + QStringLiteral(". ") + QStringLiteral("Open Velmo on your computer to refresh it.");
}

void enqueueCommand(const QString &command)
{
    // The result of writeCommand is dropped, hence the silent failures.
    writeCommand(command);
}

Result<std::monostate, QString> writeCommand(const QString &command)
{
    const QString path = filePath(pendingCommandFileName);
    if (!ensureDirectory())
        return QStringLiteral("cannot create the folder of %1").arg(path);
    const QJsonObject object{
        {QStringLiteral("command"), command},
        {QStringLiteral("timestamp"), secondsSinceReferenceDate(Clock::current().now())},
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    file.setPermissions(privateFilePermissions);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::monostate{};
}

std::optional<QString> takePendingCommand()
{
    const QString path = filePath(pendingCommandFileName);
    if (!QFile::exists(path))
        return std::nullopt;
    const std::optional<QJsonObject> object = readObject(path);
    // Removed before parsing, so corrupt, stale and valid commands alike are gone after one take.
    removePendingCommand();
    if (!object)
        return std::nullopt;

    StrictJsonReader reader(*object);
    QString command;
    double timestamp = 0;
    reader.read("command", command);
    reader.read("timestamp", timestamp);
    // Both fields must be present with the right types, or the command is dropped.
    if (!reader.ok())
        return std::nullopt;
    // A timestamp in the future (the clock was turned back) counts as fresh.
    if (secondsBetween(dateFromReferenceSeconds(timestamp), Clock::current().now()) > freshCommandSeconds)
        return std::nullopt;
    return command;
}

void removePendingCommand()
{
    QFile::remove(filePath(pendingCommandFileName));
}

void watchCommands(std::function<void()> handler)
{
    // A later call keeps the first handler and ignores the new one.
    if (installedWatcher)
        return;
    ensureDirectory();
    const QString folder = directory();
    // When the folder is missing, or addPath fails below, nothing is kept and a later call can try
    // again.
    if (!QFileInfo(folder).isDir())
        return;
    auto *watcher = new QFileSystemWatcher;
    if (!watcher->addPath(folder)) {
        delete watcher;
        return;
    }
    // directoryChanged fires for changes to any entry in the folder, snapshot writes included, so
    // the handler runs for those too. The watcher has no parent and is never deleted.
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [handler = std::move(handler)] { handler(); });
    installedWatcher = watcher;
}

} // namespace velmo::MacHandoff
