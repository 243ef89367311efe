#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// How a batch process ends: the one line it prints and its exit status
// (0 success, 1 failure, 2 refused, 64 usage).
struct BatchOutcome
{
    int status = 0;
    QString message;

    bool operator==(const BatchOutcome &) const = default;
};

// The two command-line jobs of the executable: "--replay-outbound <days>
// <out.json>" (the user's sent messages through the outbound capture) and
// "--export-audit <out.xlsx>" (the scan audit workbook). Both read the
// Messages database, so the demonstration refuses them. The runner decides
// whether a job may run, guards against a second batch job with the pid
// file, runs the job and says how the process ends.
class BatchRunner
{
public:
    static constexpr int succeeded = 0;
    static constexpr int failed = 1;
    static constexpr int refused = 2;
    static constexpr int usageError = 64;

    // What the runner calls; the shell wires the real operations, tests
    // doubles.
    struct Jobs
    {
        // Whether the application of this data folder runs.
        std::function<bool()> isOtherInstanceRunning;
        // Logs the keychain backend and binary and restores the saved
        // session; awaited before either job.
        std::function<QCoro::Task<>()> logStartupDiagnostics;
        std::function<QCoro::Task<bool>(qint64 days, QString apiKey, QString outputFile)> replayOutbound;
        std::function<QCoro::Task<bool>(QString outputFile)> exportScanAudit;
    };

    // Printed after a successful audit export: the workbook holds message text.
    static QString auditWarning();

    explicit BatchRunner(Jobs jobs);

    // Runs the job the arguments (program path first) name. The pid file is
    // written before a job starts and left for finish() to remove. The API
    // key comes from "ANTHROPIC_API_KEY" and goes only to the replay.
    QCoro::Task<BatchOutcome> run(QStringList arguments) const;

    // Ends a batch process's work: removes the pid file when it is this
    // process's, prints the message, and flushes standard output and the
    // defaults store. The marker of a running application stays as it is.
    static void finish(const BatchOutcome &outcome);

private:
    Jobs m_jobs;
};

// Whether some argument equals "--replay-outbound".
bool argumentsIncludeReplayOutbound(const QStringList &arguments);

// Whether another process holds the instance lock of this data folder: the
// application that scans the same account. A demonstration (its own folder),
// a forwarding launch, an intent or another batch job holds none of it.
bool isOtherInstanceRunning();

} // namespace velmo
