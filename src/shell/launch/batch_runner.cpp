/*
 * Runs one headless job chosen by the command line: a replay of outbound messages or an export of
 * the scan audit. run refuses in order for the demonstration, for a running application (unless
 * replaying) and for another batch job's pid file; only then does it write its own pid file and
 * dispatch. The jobs themselves come in through Jobs, so run only parses, checks and wraps them.
 * finish then removes the pid file, prints the outcome's line and writes the defaults.
 */
#include "shell/launch/batch_runner.h"

#include "foundation/build/headless_batch_pid.h"
#include "foundation/text/signed_decimal.h"
#include "foundation/settings/app_data_directory.h"
#include "platform/defaults_store.h"
#include "platform/instance_lock.h"
#include "shell/launch/demo_sandbox.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr QStringView replayFlag = u"--replay-outbound";
constexpr QStringView auditFlag = u"--export-audit";

// A job that throws has failed: the process must still end with its line and
// status, and remove its pid file.
QCoro::Task<bool> runJob(std::function<QCoro::Task<bool>()> job)
{
    // An exception from the job becomes a false result plus a line on stderr, so the caller still
    // reaches its outcome.
    try {
        co_return co_await job();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "batch: the job stopped: %s\n", error.what());
    } catch (...) {
        std::fputs("batch: the job stopped on an unknown error\n", stderr);
    }
    // Reached only after one of the catches.
    co_return false;
}

// Both jobs read the Messages database, which the demonstration never does;
// the line that refuses the job the arguments name, if they name one.
std::optional<QString> demonstrationRefusal(const QStringList &arguments)
{
    // Outside the demonstration nothing is refused here.
    if (!DemoSandbox::offered())
        return std::nullopt;
    const QString reason = u"refusing \u2014 the demo reads no Messages database, so there is "_s;
    if (arguments.contains(replayFlag))
        return u"replay-outbound: "_s + reason + u"nothing to replay."_s;
    // The audit is refused only when a path follows its flag; a bare flag goes on to the usage
    // error at the end of run.
    if (const qsizetype at = arguments.indexOf(auditFlag); at >= 0 && at + 1 < arguments.size())
        return u"audit-export: "_s + reason + u"nothing to audit."_s;
    return std::nullopt;
}

} // namespace

QString BatchRunner::auditWarning()
{
    // Each piece of the warning is joined to the next by 17 spaces.
    const QString gap(17, u' ');
    return u"\u26A0\uFE0F  CONTAINS FULL MESSAGE TEXT AND THREAD CONTEXT \u2014 including anything sensitive"_s + gap
        + u"that was texted (card numbers, addresses, medical details). Treat it as you would"_s + gap
        + u"the Messages database itself: do not attach it to a bug report, email it, or upload"_s + gap
        + u"it anywhere."_s;
}

BatchRunner::BatchRunner(Jobs jobs)
    : m_jobs(std::move(jobs))
{
}

QCoro::Task<BatchOutcome> BatchRunner::run(QStringList arguments) const
{
    if (const std::optional<QString> refusal = demonstrationRefusal(arguments))
        co_return BatchOutcome{refused, *refusal};
    // A replay may run beside a running application; an audit may not.
    if (m_jobs.isOtherInstanceRunning() && !argumentsIncludeReplayOutbound(arguments))
        co_return BatchOutcome{refused, u"batch: refusing \u2014 Velmo is already running. Quit it first."_s};

    const qint64 self = QCoreApplication::applicationPid();
    // No recorded pid, or one equal to this process's own, lets the job go on.
    if (const std::optional<qint32> recorded = readHeadlessBatchPID(); recorded && *recorded != self) {
        co_return BatchOutcome{refused,
                               u"batch: refusing \u2014 another batch job is running (pid %1)."_s.arg(*recorded)};
    }
    writeHeadlessBatchPID();

    // Only the first occurrence of a flag counts; the argument after it is
    // taken as it is, even when it looks like a flag.
    if (const qsizetype at = arguments.indexOf(replayFlag); at >= 0) {
        // The replay needs two arguments after its flag: with "prog --replay-outbound 7 out.json"
        // the flag is at 1, 3 < 4 holds and days is 7. A days text that does not parse gives the
        // same usage error.
        const std::optional<qint64> days =
            at + 2 < arguments.size() ? parseSignedDecimal64(arguments.at(at + 1)) : std::nullopt;
        if (!days)
            co_return BatchOutcome{usageError, u"batch: --replay-outbound needs <days> <out.json>"_s};
        const QString outputFile = arguments.at(at + 2);
        // An unset variable and an empty one both give the usage error.
        const QString apiKey = qEnvironmentVariable("ANTHROPIC_API_KEY");
        if (apiKey.isEmpty())
            co_return BatchOutcome{usageError, u"batch: --replay-outbound needs ANTHROPIC_API_KEY in the environment"_s};

        // Diagnostics are logged before the replay; an exception in either makes the replay fail.
        // The captures by reference hold because the lambda is awaited here.
        const bool ok = co_await runJob([&]() -> QCoro::Task<bool> {
            co_await m_jobs.logStartupDiagnostics();
            co_return co_await m_jobs.replayOutbound(*days, apiKey, outputFile);
        });
        co_return ok ? BatchOutcome{succeeded, u"replay-outbound: OK -> "_s + outputFile}
                     : BatchOutcome{failed, u"replay-outbound: FAILED"_s};
    }

    // A replay flag returns above, so with both flags only the replay runs.
    if (const qsizetype at = arguments.indexOf(auditFlag); at >= 0 && at + 1 < arguments.size()) {
        const QString outputFile = arguments.at(at + 1);
        const bool ok = co_await runJob([&]() -> QCoro::Task<bool> {
            co_await m_jobs.logStartupDiagnostics();
            co_return co_await m_jobs.exportScanAudit(outputFile);
        });
        // The warning follows the success line on a line of its own.
        co_return ok ? BatchOutcome{succeeded, u"audit-export: OK -> "_s + outputFile + u'\n' + auditWarning()}
                     : BatchOutcome{failed, u"audit-export: FAILED"_s};
    }
    // Reached with neither a replay flag nor an audit flag followed by a path, including a command
    // line with no flags at all.
    co_return BatchOutcome{usageError, u"batch: --export-audit needs an output path"_s};
}

void BatchRunner::finish(const BatchOutcome &outcome)
{
    removeHeadlessBatchPID();
    // The message ends with a newline and is flushed so it is out before the process exits.
    std::fputs((outcome.message + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
    DefaultsStore::standard().synchronize();
}

bool argumentsIncludeReplayOutbound(const QStringList &arguments)
{
    return arguments.contains(replayFlag);
}

bool isOtherInstanceRunning()
{
    // True when another process holds the instance lock in the application's data directory.
    return InstanceLock::otherHolder(appDataDirectory()).has_value();
}

} // namespace velmo
