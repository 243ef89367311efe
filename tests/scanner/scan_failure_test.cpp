/*
 * Tests that each ScanFailure handler turns a failing backend call into the right scan outcome: a
 * debug-log line, an error text on the ScanResult and, for lost away candidates, one queued error
 * report. Each test calls a handler directly, then reads back the newest debug-log messages and
 * the shared ErrorReporter queue. The last test checks that an error built by
 * BackendError::endedByQuit gets a stop text instead of a failure text, queues no report and logs
 * nothing marked FAILED.
 */
#include "scanner/run/scan_failure.h"

#include "test_case.h"

#include "backend/backend_error.h"
#include "backend/error_reporter.h"
#include "foundation/debug_log.h"

#include <QTest>

#include <stdexcept>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

// The texts and effects of the scan's answers to failing backend calls.
class ScanFailureTest : public test::TestCase
{
    Q_OBJECT

protected:
    // Emptying the shared reporter before each test means the pending() checks below see only what
    // that test's own calls queued.
    void setUp() override { ErrorReporter::resetShared(); }

    // Cuts each debug-log line after its first "] ", so comparisons ignore the time stamp; a line
    // without "] " gives indexOf -1, so mid(1) drops only its first character.
    static QStringList logMessages()
    {
        QStringList messages;
        for (const QString &line : debugLogLines())
            messages.append(line.mid(line.indexOf(u"] "_s) + 2));
        return messages;
    }

    // On an empty log the index is -1 and value() returns an empty QString instead of asserting,
    // so the comparison fails cleanly.
    static QString lastLogMessage() { return logMessages().value(logMessages().size() - 1); }

private slots:
    void memoryFailureAbortsWithNothingCounted()
    {
        // Only the error's message text reaches the log line; the "RestApi" name and the 503
        // status appear in neither the log nor the result.
        const ScanResult result =
            ScanFailure::abortOnMemoryFailure(BackendError(u"RestApi"_s, 503, u"upstream timed out"_s));
        QCOMPARE(lastLogMessage(),
                 u"⚠️ Processing-memory load FAILED — aborting scan to protect dismissals: upstream timed out"_s);
        ScanResult expected;
        expected.errorMessage = u"Couldn't load processing memory — scan skipped to avoid resurfacing dismissed items. "
                                u"Will retry next scan."_s;
        // Whole-result equality against a default ScanResult proves the abort sets errorMessage
        // and nothing else, so no counts are carried.
        QCOMPARE(result, expected);
        QVERIFY(!result.dryRun);
        QCOMPARE(result.newCursor, std::nullopt);
    }

    void failedInsertBecomesTheScanError()
    {
        // failScan edits the result in place, so counts gathered before the failure must survive
        // it.
        ScanResult result = ScanResult::started(false);
        result.itemsInserted = 4;
        // A plain std::runtime_error is accepted too, and its what() text is what lands in both
        // the error text and the log.
        ScanFailure::failScan(result, std::runtime_error("duplicate key"));
        QCOMPARE(result.errorMessage, std::optional(u"Scan failed: duplicate key"_s));
        QCOMPARE(result.itemsInserted, 4);
        QCOMPARE(lastLogMessage(), u"Scan error: duplicate key"_s);
    }

    void loggedOnlyFailures()
    {
        // The log lines below show this id upper-cased and without braces.
        const QUuid item = QUuid::fromString(u"6f1c2d9e-0a4b-4c3d-9e8f-112233445566"_s);
        const BackendError error(u"RestApi"_s, 500, u"boom"_s);

        // These three handlers only log; the empty queue checked below shows none of them reports.
        ScanFailure::dedupSeedFailure(error);
        QCOMPARE(lastLogMessage(), u"⚠️ Dedup seed FAILED — recentPendingItems: boom"_s);
        ScanFailure::mergeUpdateFailed(item, error);
        QCOMPARE(lastLogMessage(), u"⚠️ Merge into 6F1C2D9E-0A4B-4C3D-9E8F-112233445566 failed: boom"_s);
        ScanFailure::confidenceBumpFailed(item, error);
        QCOMPARE(lastLogMessage(), u"⚠️ Confidence bump failed for 6F1C2D9E-0A4B-4C3D-9E8F-112233445566: boom"_s);
        // None of these reaches the backend's error log.
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }

    void lostAwayCandidatesAreReportedWithTheirCount()
    {
        // The count 3 reaches the report's context as the string "3".
        ScanFailure::awayCandidatesWriteFailed(3, BackendError(u"RestApi"_s, 500, u"boom"_s));
        // contains() rather than lastLogMessage(), so the check still holds if the handler logs
        // more after this line.
        QVERIFY(logMessages().contains(
            u"⚠️ away candidates write FAILED — reply-worthy verdicts lost for this batch: boom"_s));
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().subsystem, u"sync"_s);
        QCOMPARE(reports.first().message, u"away_candidates_write_failed"_s);
        QCOMPARE(reports.first().severity, u"error"_s);
        QCOMPARE(reports.first().context, (QMap<QString, QString>{{u"count"_s, u"3"_s}}));
    }

    // A call the program's quit ended did not fail: the scan stops without a
    // failure text, and nothing is reported.
    void aQuitIsNoFailure()
    {
        // The quit error reaches each handler exactly where a real failure would.
        const BackendError quit = BackendError::endedByQuit();
        const QString stopped = u"Scan stopped: Velmo is quitting."_s;
        QCOMPARE(ScanFailure::abortOnMemoryFailure(quit).errorMessage, std::optional(stopped));
        ScanResult result = ScanResult::started(false);
        ScanFailure::failScan(result, quit);
        QCOMPARE(result.errorMessage, std::optional(stopped));
        ScanFailure::awayCandidatesWriteFailed(3, quit);
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
        // Filtering on "FAILED" checks that none of the three calls used the failure wording.
        QVERIFY(logMessages().filter(u"FAILED"_s).isEmpty());
    }
};

VELMO_TEST_CLASS(ScanFailureTest)

#include "scan_failure_test.moc"
