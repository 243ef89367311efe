/*
 * Runs the built program as a child process in a throwaway home folder for end-to-end tests. The
 * constructor points HOME and the XDG folders into a temporary directory with an owner-only
 * runtime folder, forces the offscreen platform and strips variables that would change behaviour.
 * run, start, startAsUser and stop all use that environment. Helpers read what the program leaves
 * behind: its socket, its saved defaults JSON with the debug log, running marker and error queue,
 * and the headless batch pid file. Processes from start stay owned by the object until it is
 * destroyed.
 */
#include "velmo_program.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <filesystem>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmo::test {

VelmoProgram::VelmoProgram()
    : m_home(QDir::tempPath() + u"/velmo-program-XXXXXX"_s)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    const QString home = m_home.path();
    QDir(home).mkpath(u"run"_s);
    // Owner-only permissions make run a private runtime folder for XDG_RUNTIME_DIR, and the socket
    // helpers below look for sockets there.
    QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(u"HOME"_s, home);
    m_environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    m_environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    m_environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    m_environment.insert(u"XDG_STATE_HOME"_s, home + u"/.local/state"_s);
    m_environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Stripping these keeps the caller's keys, build details, backend choice and session bus out
    // of the child, so a run depends only on what a test sets.
    m_environment.remove(u"ANTHROPIC_API_KEY"_s);
    m_environment.remove(u"VELMO_BUILD_NUMBER"_s);
    m_environment.remove(u"VELMO_BUILD_SHA"_s);
    m_environment.remove(u"VELMO_BACKEND_URL"_s);
    // The demonstration keeps its files elsewhere; a test asks for it.
    m_environment.remove(u"VELMO_DEMO"_s);
    m_environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
}

// Kills each process from start or startAsUser that is still running, waiting up to ten seconds
// for each to end.
VelmoProgram::~VelmoProgram()
{
    for (const std::unique_ptr<QProcess> &process : m_running) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

QString VelmoProgram::dataFolder() const
{
    return m_home.path() + u"/.local/share/Velmo"_s;
}

QString VelmoProgram::path(const QString &relative) const
{
    return m_home.filePath(relative);
}

// Blocks for up to a minute, and on timeout kills the child and returns an empty Finished. A crash
// gives status -1 instead of an exit code, so a test cannot mistake it for a normal exit.
VelmoProgram::Finished VelmoProgram::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(m_home.path());
    process.start(QStringLiteral(VELMO_PROGRAM_PATH), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Finished finished{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                      QString::fromUtf8(process.readAllStandardOutput()),
                      QString::fromUtf8(process.readAllStandardError())};
    // A sanitizer's report at exit only changes the status the test
    // compares; without its text the failure can't be read.
    if (finished.err.contains(u"Sanitizer"_s) || finished.err.contains(u"runtime error:"_s))
        qWarning().noquote() << "velmo" << arguments.join(u' ') << "reported on stderr:\n" << finished.err;
    return finished;
}

QProcess *VelmoProgram::start(const QStringList &arguments)
{
    return launch(QStringLiteral(VELMO_PROGRAM_PATH), arguments);
}

// Hands the home tree to uid with lchown, which changes links themselves rather than their
// targets. It then runs the program through setpriv with that real and effective user and group
// and no supplementary groups.
QProcess *VelmoProgram::startAsUser(uint uid, const QStringList &arguments)
{
    const auto give = [uid](const std::filesystem::path &path) {
        return ::lchown(path.c_str(), uid, uid) == 0;
    };
    give(QFile::encodeName(m_home.path()).constData());
    for (const auto &entry : std::filesystem::recursive_directory_iterator(QFile::encodeName(m_home.path()).constData()))
        give(entry.path());
    const QString id = QString::number(uid);
    return launch(u"setpriv"_s, QStringList{u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, u"--"_s,
                                            QStringLiteral(VELMO_PROGRAM_PATH)}
                                    + arguments);
}

// Waiting for the start gives processId a value before the caller signals it. Ownership stays in
// m_running, so the returned pointer is valid until this object is destroyed.
QProcess *VelmoProgram::launch(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(m_home.path());
    process->start(program, arguments);
    process->waitForStarted();
    m_running.push_back(std::move(process));
    return m_running.back().get();
}

// Sends the signal directly and waits up to thirty seconds. A timeout and a death by signal both
// give -1; otherwise the exit code is returned.
int VelmoProgram::stop(QProcess *process, int signal)
{
    ::kill(pid_t(process->processId()), signal);
    if (!process->waitForFinished(30000))
        return -1;
    if (process->exitStatus() != QProcess::NormalExit)
        return -1;
    return process->exitCode();
}

bool VelmoProgram::isServing() const
{
    // QDir::System is needed because a socket is not a regular file and would otherwise be left
    // out of the listing.
    return !QDir(m_home.path() + u"/run"_s).entryList({u"velmo-*.sock"_s}, QDir::System).isEmpty();
}

QString VelmoProgram::socketPath() const
{
    const QDir run(m_home.path() + u"/run"_s);
    const QStringList sockets = run.entryList({u"velmo-*.sock"_s}, QDir::System);
    // With several sockets, the first in the listing's order is returned; with none, the result is
    // empty.
    return sockets.isEmpty() ? QString() : run.filePath(sockets.constFirst());
}

QJsonObject VelmoProgram::defaults() const
{
    // A missing or unreadable file gives an empty object, so every reader below sees absent keys
    // rather than an error.
    QFile file(m_home.path() + u"/.config/velmo/defaults.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList VelmoProgram::debugLog() const
{
    QStringList lines;
    // The log is stored as a string list under debug.log.v1, and any missing level yields an empty
    // list.
    for (const QJsonValue &line : defaults().value(u"debug.log.v1"_s).toObject().value(u"stringList"_s).toArray())
        lines.append(line.toString());
    return lines;
}

std::optional<bool> VelmoProgram::runningMarker() const
{
    // The result is nullopt when the key is absent or not a boolean, so a test can tell "never
    // written" apart from false.
    const QJsonValue marker = defaults().value(u"app.runningMarker"_s);
    if (!marker.isBool())
        return std::nullopt;
    return marker.toBool();
}

QString VelmoProgram::errorQueue() const
{
    // The queue is stored as Base64 under data, and the decoded bytes are read as UTF-8.
    const QString data = defaults().value(u"error.reporting.queue"_s).toObject().value(u"data"_s).toString();
    return QString::fromUtf8(QByteArray::fromBase64(data.toLatin1()));
}

bool VelmoProgram::pidFileExists() const
{
    return QFile::exists(dataFolder() + u"/headless-batch.pid"_s);
}

QByteArray VelmoProgram::pidFile() const
{
    QFile file(dataFolder() + u"/headless-batch.pid"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void VelmoProgram::writePidFile(qint64 pid) const
{
    // The data folder is made first, so a test can plant a pid file before the program has ever
    // run.
    QDir().mkpath(dataFolder());
    QFile file(dataFolder() + u"/headless-batch.pid"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(pid));
}

} // namespace velmo::test
