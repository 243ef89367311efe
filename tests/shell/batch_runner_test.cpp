/*
 * Tests BatchRunner's argument parsing, guards and outcomes through fake jobs that only log their
 * calls, so no real database or network is involved. Each case builds a runner from doubles(),
 * runs it through QCoro::waitFor, and compares the returned status and message, the logged calls,
 * and the headless-batch pid file before and after BatchRunner::finish. Further cases cover jobs
 * that throw, a missing or empty API key, refusal in the demonstration, stale pid files, and the
 * signed-decimal parsers that read the day count. setUp sets a known key and removes any pid file,
 * so every case starts without one.
 */
#include "foundation/build/headless_batch_pid.h"
#include "foundation/text/signed_decimal.h"
#include "shell/launch/batch_runner.h"

#include "test_case.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <stdexcept>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// What the doubles of the jobs were asked.
struct Calls
{
    // Appended to in call order, so tests can compare the exact sequence of jobs started.
    QStringList log;
};

// The lambdas hold calls by reference, so the Calls object must outlive the returned jobs and any
// runner built from them.
BatchRunner::Jobs doubles(Calls &calls, bool appRunning, bool jobSucceeds)
{
    BatchRunner::Jobs jobs;
    jobs.isOtherInstanceRunning = [appRunning] { return appRunning; };
    // The startup-diagnostics call logs "diagnostics", so the logs below show it runs before each
    // job that gets that far.
    jobs.logStartupDiagnostics = [&calls]() -> QCoro::Task<> {
        calls.log.append(u"diagnostics"_s);
        co_return;
    };
    jobs.replayOutbound = [&calls, jobSucceeds](qint64 days, QString key, QString out) -> QCoro::Task<bool> {
        // The log line joins days, key and output path with spaces; for example, days 7 with the
        // key set in setUp gives "replay 7 sk-test out.json".
        calls.log.append(u"replay %1 %2 %3"_s.arg(days).arg(key, out));
        // The same success flag drives both jobs, so one data column covers the replay and the
        // audit.
        co_return jobSucceeds;
    };
    jobs.exportScanAudit = [&calls, jobSucceeds](QString out) -> QCoro::Task<bool> {
        calls.log.append(u"audit "_s + out);
        co_return jobSucceeds;
    };
    return jobs;
}

void writePidFile(const QByteArray &content)
{
    // The file is truncated and rewritten, so each write leaves only the given content.
    QFile file(headlessBatchPidPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray pidFile()
{
    QFile file(headlessBatchPidPath());
    // "(none)" tells an absent file apart from an empty one, which would read back as an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

class BatchRunnerTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // The replay job needs this key, and its value shows up in the logged replay call.
        qputenv("ANTHROPIC_API_KEY", "sk-test");
        // Starting each case with no pid file keeps one case from affecting the next.
        QFile::remove(headlessBatchPidPath());
    }
    void tearDown() override { qunsetenv("ANTHROPIC_API_KEY"); }

private slots:
    void jobs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("appRunning");
        QTest::addColumn<bool>("jobSucceeds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");

        const QString ok = u"replay-outbound: OK -> out.json"_s;
        const QStringList replayed{u"diagnostics"_s, u"replay 7 sk-test out.json"_s};
        // Every malformed replay request in the rows below gets this same usage message.
        const QString usage = u"batch: --replay-outbound needs <days> <out.json>"_s;

        QTest::newRow("replay succeeds") << QStringList{u"--replay-outbound"_s, u"7"_s, u"out.json"_s} << false << true
                                         << 0 << ok << replayed;
        QTest::newRow("replay fails") << QStringList{u"--replay-outbound"_s, u"7"_s, u"out.json"_s} << false << false
                                      << 1 << u"replay-outbound: FAILED"_s << replayed;
        // A running app does not block a replay: it still succeeds and is logged.
        QTest::newRow("replay beside the app")
            << QStringList{u"--replay-outbound"_s, u"7"_s, u"out.json"_s} << true << true << 0 << ok << replayed;
        // When both flags are given the replay runs and the audit flag is ignored; "+7" is read as
        // 7, and the running app does not block it.
        QTest::newRow("both flags: the replay")
            << QStringList{u"--export-audit"_s, u"a.xlsx"_s, u"--replay-outbound"_s, u"+7"_s, u"out.json"_s} << true
            << true << 0 << ok << replayed;
        // Negative days are not a usage error and are passed to the job as they are.
        QTest::newRow("negative days passed on")
            << QStringList{u"--replay-outbound"_s, u"-3"_s, u"out.json"_s} << false << true << 0 << ok
            << QStringList{u"diagnostics"_s, u"replay -3 sk-test out.json"_s};
        // Only the first flag is read, and the next two arguments are taken as they stand, so the
        // second flag string becomes the output path.
        QTest::newRow("first replay flag counts")
            << QStringList{u"--replay-outbound"_s, u"2"_s, u"--replay-outbound"_s, u"x"_s} << false << true << 0
            << u"replay-outbound: OK -> --replay-outbound"_s
            << QStringList{u"diagnostics"_s, u"replay 2 sk-test --replay-outbound"_s};
        // An empty value, a trailing letter, a value that does not fit in 64 bits and a lone sign
        // are all rejected with status 64 before any job is called.
        for (const QString &days : {u""_s, u"12x"_s, u"99999999999999999999"_s, u"+"_s}) {
            QTest::addRow("days \"%s\"", qPrintable(days))
                << QStringList{u"--replay-outbound"_s, days, u"out.json"_s} << false << true << 64 << usage
                << QStringList{};
        }
        QTest::newRow("output path missing") << QStringList{u"--replay-outbound"_s, u"7"_s} << false << true << 64
                                             << usage << QStringList{};

        // A successful audit adds BatchRunner::auditWarning() on a new line after the OK line; a
        // successful replay adds nothing.
        QTest::newRow("audit succeeds")
            << QStringList{u"--export-audit"_s, u"a.xlsx"_s} << false << true << 0
            << u"audit-export: OK -> a.xlsx\n"_s + BatchRunner::auditWarning()
            << QStringList{u"diagnostics"_s, u"audit a.xlsx"_s};
        QTest::newRow("audit fails") << QStringList{u"--export-audit"_s, u"a.xlsx"_s} << false << false << 1
                                     << u"audit-export: FAILED"_s
                                     << QStringList{u"diagnostics"_s, u"audit a.xlsx"_s};
        // The argument after the flag is the path even when it looks like another flag.
        QTest::newRow("audit path taken as it is")
            << QStringList{u"--export-audit"_s, u"--loginitem-reset"_s} << false << false << 1
            << u"audit-export: FAILED"_s << QStringList{u"diagnostics"_s, u"audit --loginitem-reset"_s};
        // The path must follow the flag; a path before it does not count.
        QTest::newRow("audit flag last") << QStringList{u"a.xlsx"_s, u"--export-audit"_s} << false << true << 64
                                         << u"batch: --export-audit needs an output path"_s << QStringList{};
        // Unlike the replay, the audit is refused while another copy is running, with status 2 and
        // no job calls.
        QTest::newRow("audit beside the app")
            << QStringList{u"--export-audit"_s, u"a.xlsx"_s} << true << true << 2
            << u"batch: refusing \u2014 Velmo is already running. Quit it first."_s << QStringList{};
    }

    void jobs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, appRunning);
        QFETCH(bool, jobSucceeds);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);

        Calls made;
        const BatchRunner runner(doubles(made, appRunning, jobSucceeds));
        // A program path goes first so the runner sees arguments shaped like argv.
        arguments.prepend(u"/usr/bin/velmo"_s);
        const BatchOutcome outcome = QCoro::waitFor(runner.run(arguments));
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.status, status);
        QCOMPARE(made.log, calls);

        // Only a job that passed the guards recorded this process.
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        // Every case except a status-2 refusal leaves this process's id in the pid file, and
        // finish always removes it.
        QCOMPARE(pidFile(), status == 2 ? QByteArray("(none)") : self);
        BatchRunner::finish(outcome);
        QCOMPARE(pidFile(), QByteArray("(none)"));
    }

    // A job that throws fails like one that returns false, so the process
    // still ends and frees the pid file.
    void throwingJobFails()
    {
        // The pass with audit false runs the replay and the pass with audit true runs the export;
        // both jobs throw, and the outcome is compared to a plain failure.
        for (const bool audit : {false, true}) {
            Calls made;
            BatchRunner::Jobs jobs = doubles(made, false, true);
            jobs.replayOutbound = [](qint64, QString, QString) -> QCoro::Task<bool> {
                throw std::runtime_error("disk gone");
                co_return true;
            };
            jobs.exportScanAudit = [](QString) -> QCoro::Task<bool> {
                throw std::runtime_error("disk gone");
                co_return true;
            };
            const BatchRunner runner(std::move(jobs));
            const QStringList arguments = audit ? QStringList{u"velmo"_s, u"--export-audit"_s, u"a.xlsx"_s}
                                                : QStringList{u"velmo"_s, u"--replay-outbound"_s, u"7"_s, u"o.json"_s};
            const BatchOutcome outcome = QCoro::waitFor(runner.run(arguments));
            QCOMPARE(outcome, (BatchOutcome{1, audit ? u"audit-export: FAILED"_s : u"replay-outbound: FAILED"_s}));
            BatchRunner::finish(outcome);
            // finish has to free the pid file after a thrown job as well.
            QCOMPARE(pidFile(), QByteArray("(none)"));
        }
    }

    void missingOrEmptyKey()
    {
        for (const bool set : {false, true}) {
            // An unset key and a key set to an empty string get the same usage error.
            if (set)
                qputenv("ANTHROPIC_API_KEY", "");
            else
                qunsetenv("ANTHROPIC_API_KEY");
            Calls made;
            const BatchRunner runner(doubles(made, false, true));
            const BatchOutcome outcome =
                QCoro::waitFor(runner.run({u"velmo"_s, u"--replay-outbound"_s, u"7"_s, u"out.json"_s}));
            QCOMPARE(outcome, (BatchOutcome{64, u"batch: --replay-outbound needs ANTHROPIC_API_KEY in the environment"_s}));
            // The key is checked before diagnostics, so nothing at all is called.
            QVERIFY(made.log.isEmpty());
        }
    }

    // Both jobs read the Messages database, which the demonstration never
    // does: it refuses them before any guard, records nothing and calls
    // nothing. Without an output path the audit is still a usage error.
    void theDemonstrationRefusesBothJobs()
    {
        // The earlier values are saved so the guard can restore them; a null value means the
        // variable was unset.
        const QByteArray demo = qgetenv("VELMO_DEMO");
        const QByteArray backend = qgetenv("VELMO_BACKEND_URL");
        qputenv("VELMO_DEMO", "1");
        // The backend URL is unset for the whole test, and the guard only puts it back if it was
        // set before.
        qunsetenv("VELMO_BACKEND_URL");
        const auto restore = qScopeGuard([&] {
            demo.isNull() ? qunsetenv("VELMO_DEMO") : qputenv("VELMO_DEMO", demo);
            if (!backend.isNull())
                qputenv("VELMO_BACKEND_URL", backend);
        });
        const QString reason = u"refusing \u2014 the demo reads no Messages database, so there is "_s;
        const struct
        {
            QStringList arguments;
            BatchOutcome outcome;
        } cases[] = {
            {{u"--export-audit"_s, u"a.xlsx"_s}, {2, u"audit-export: "_s + reason + u"nothing to audit."_s}},
            {{u"--replay-outbound"_s, u"7"_s, u"out.json"_s},
             {2, u"replay-outbound: "_s + reason + u"nothing to replay."_s}},
            {{u"--export-audit"_s}, {64, u"batch: --export-audit needs an output path"_s}},
        };
        for (const auto &job : cases) {
            Calls made;
            const BatchRunner runner(doubles(made, false, true));
            QCOMPARE(QCoro::waitFor(runner.run(QStringList{u"velmo"_s} + job.arguments)), job.outcome);
            QCOMPARE(made.log, QStringList());
            // A refused job has not written the pid file; the usage-error case is not checked
            // here.
            if (job.outcome.status == 2)
                QCOMPARE(pidFile(), QByteArray("(none)"));
            // finish runs for every case so no pid file is carried into the next one.
            BatchRunner::finish(job.outcome);
        }
    }

    // A pid file that names no running copy of the program does not stop a
    // job, and the job's own id replaces it. Which files are stale: one
    // naming a process that is gone, one naming another program's process,
    // and one that holds no number.
    void pidFileThatBlocksNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("deletedOnRead");
        // The two rows marked true are the only ones readHeadlessBatchPID deletes on read; empty,
        // junk and overflowing files are ignored but kept.
        QTest::newRow("dead") << QByteArray("2147483000") << true;
        QTest::newRow("another program") << QByteArray("1\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("junk") << QByteArray("pid=12") << false;
        // Eleven digits do not fit in 32 bits, so the file holds no usable process id.
        QTest::newRow("overflow") << QByteArray("99999999999") << false;
    }

    void pidFileThatBlocksNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, deletedOnRead);

        // Every row must read as no pid, whatever the file holds.
        writePidFile(content);
        QCOMPARE(readHeadlessBatchPID(), std::nullopt);
        QCOMPARE(QFile::exists(headlessBatchPidPath()), !deletedOnRead);

        // Written again because the read above may have deleted it.
        writePidFile(content);
        Calls made;
        const BatchRunner runner(doubles(made, false, true));
        const BatchOutcome outcome = QCoro::waitFor(runner.run({u"velmo"_s, u"--export-audit"_s, u"a.xlsx"_s}));
        QCOMPARE(outcome.status, 0);
        // The stale content is gone and this process's id is in its place.
        QCOMPARE(pidFile(), QByteArray::number(QCoreApplication::applicationPid()));
    }

    void signedDecimals_data()
    {
        QTest::addColumn<QString>("text");
        // The two columns show where the 64-bit and 32-bit parsers differ: values in 32-bit range
        // parse with both, larger ones only with the 64-bit parser.
        QTest::addColumn<std::optional<qint64>>("value64");
        QTest::addColumn<std::optional<qint32>>("value32");
        const std::optional<qint64> none64;
        const std::optional<qint32> none32;
        QTest::newRow("plain") << u"417"_s << std::optional<qint64>(417) << std::optional<qint32>(417);
        // Spaces and line breaks around the number are trimmed, and a leading plus sign is
        // accepted.
        QTest::newRow("trimmed") << u" \n+7\r\n"_s << std::optional<qint64>(7) << std::optional<qint32>(7);
        QTest::newRow("negative") << u"-3"_s << std::optional<qint64>(-3) << std::optional<qint32>(-3);
        QTest::newRow("int32 limits") << u"-2147483648"_s << std::optional<qint64>(-2147483648LL)
                                      << std::optional<qint32>(std::numeric_limits<qint32>::min());
        QTest::newRow("beyond int32") << u"2147483648"_s << std::optional<qint64>(2147483648LL) << none32;
        QTest::newRow("int64 limit") << u"9223372036854775807"_s
                                     << std::optional<qint64>(std::numeric_limits<qint64>::max()) << none32;
        QTest::newRow("int64 minimum") << u"-9223372036854775808"_s
                                       << std::optional<qint64>(std::numeric_limits<qint64>::min()) << none32;
        // Twenty digits exceed even the 64-bit range and are rejected rather than wrapped.
        QTest::newRow("20 digits") << u"12345678901234567890"_s << none64 << none32;
        QTest::newRow("empty") << u""_s << none64 << none32;
        QTest::newRow("sign only") << u"-"_s << none64 << none32;
        QTest::newRow("two signs") << u"+-1"_s << none64 << none32;
        QTest::newRow("suffix") << u"12x"_s << none64 << none32;
        QTest::newRow("inner space") << u"1 2"_s << none64 << none32;
        // Only ASCII digits are accepted; other Unicode decimal digits are rejected.
        QTest::newRow("other digits") << u"\u0661\u0662"_s << none64 << none32;
    }

    void signedDecimals()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, value64);
        QFETCH(std::optional<qint32>, value32);
        QCOMPARE(parseSignedDecimal64(text), value64);
        QCOMPARE(parseSignedDecimal32(text), value32);
    }
};

VELMO_TEST_CLASS(BatchRunnerTest)
#include "batch_runner_test.moc"
