/*
 * Runs AppleScript through an osascript process found on PATH, unless another runner was
 * installed; that runner is held in an atomic pointer. run sends the source on standard input and
 * waits up to the time limit, killing a process that is still running. It maps the exit to an
 * Outcome: standard output on exit code zero, otherwise outcomeOfError parses the error text into
 * Refused or Failed. A missing program or a failed start gives Unavailable.
 */
#include "platform/script_runner.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>

namespace velmo {

namespace {

std::atomic<ScriptRunner *> installedRunner{nullptr};

} // namespace

ScriptRunner &ScriptRunner::instance()
{
    if (ScriptRunner *runner = installedRunner.load())
        return *runner;
    static OsascriptRunner osascript;
    return osascript;
}

void ScriptRunner::setInstance(ScriptRunner *runner)
{
    installedRunner.store(runner);
}

OsascriptRunner::OsascriptRunner(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{
}

ScriptRunner::Outcome OsascriptRunner::run(const QString &source)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("osascript"));
    if (program.isEmpty())
        return Unavailable{QStringLiteral("osascript is not on PATH")};

    QProcess process;
    // With no script file named, osascript reads the script from standard input.
    process.start(program, QStringList());
    if (!process.waitForStarted())
        return Unavailable{process.errorString()};
    // Closing standard input marks the end of the script text.
    process.write(source.toUtf8());
    process.closeWriteChannel();
    // A false return while the process is already stopped means it ended during the wait, so only
    // a still-running process is killed; the second wait collects it.
    if (!process.waitForFinished(int(m_timeLimit.count())) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return Failed{0, QStringLiteral("osascript did not finish within %1 s and was stopped")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timeLimit).count())};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return Failed{0, process.errorString()};

    if (process.exitCode() == 0) {
        QString output = QString::fromUtf8(process.readAllStandardOutput());
        // Only one trailing newline is removed, so a result that itself ends in a blank line keeps
        // it.
        if (output.endsWith(u'\n'))
            output.chop(1);
        return Success{output};
    }
    return outcomeOfError(QString::fromUtf8(process.readAllStandardError()));
}

bool OsascriptRunner::isAvailable() const
{
    return !QStandardPaths::findExecutable(QStringLiteral("osascript")).isEmpty();
}

ScriptRunner::Outcome OsascriptRunner::outcomeOfError(const QString &errorText)
{
    // "<file>:<from>:<to>: execution error: <message> (<number>)"
    static const QRegularExpression shape(QStringLiteral(R"(^(?:.*?:\d+:\d+: )?(?:(syntax|execution) error: )?(.*?)(?:\s*\((-?\d+)\))?$)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // For "f:10:15: execution error: Not found (-1728)", group 1 is "execution", group 2 is "Not
    // found" and group 3 is "-1728", giving Failed{-1728, "Not found"}. Text without these parts
    // becomes Failed{0, whole text}, and empty text becomes Failed{0, "unknown"}.
    const QRegularExpressionMatch match = shape.match(errorText.trimmed());
    const QString message = match.captured(2).trimmed();
    // A syntax error gives Refused even when it carries a number, since the source never ran.
    if (match.captured(1) == QLatin1String("syntax"))
        return Refused{message};
    bool isNumber = false;
    const qint64 number = match.captured(3).toLongLong(&isNumber);
    return Failed{isNumber ? number : 0, message.isEmpty() ? QStringLiteral("unknown") : message};
}

} // namespace velmo
