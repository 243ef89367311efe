/*
 * Checks scanner state kept between runs in the defaults store, namely the per-source row cursor
 * and the degraded-hold counter, and how ScanResult renders its summary and builds a refused
 * result.
 */
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/run/scan_result.h"

#include "test_case.h"

#include "platform/defaults_store.h"

#include <QTest>

// Registered so ScanResult can serve as a QTest data column in summaryText_data.
Q_DECLARE_METATYPE(velmo::ScanResult)

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

class ScanStateTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void cursorSurvivesARestart()
    {
        const QString source = QString::fromLatin1(scanSourceType);
        QCOMPARE(loadCursor(source), 0);

        // Above the 32-bit range, so a value truncated in storage would show up here.
        const qint64 rowID = 5'000'000'123;
        saveCursor(rowID, source);
        QCOMPARE(loadCursor(source), rowID);
        // Cursors are kept per source: another source still reads 0.
        QCOMPARE(loadCursor(u"sms"_s), 0);

        // synchronize flushes to disk; a second store opened on the same file proves the cursor
        // persisted under the key scanner.cursor.rowid.<source>.
        DefaultsStore::standard().synchronize();
        DefaultsStore reopened(DefaultsStore::standard().filePath());
        QCOMPARE(reopened.value(u"scanner.cursor.rowid.imessage"_s).toLongLong(), rowID);
    }

    void heldScanCounterCountsUp()
    {
        // Each call returns the count after incrementing; once the key is removed, counting starts
        // again at 1.
        QCOMPARE(bumpDegradedHold(), 1);
        QCOMPARE(bumpDegradedHold(), 2);
        QCOMPARE(bumpDegradedHold(), 3);
        QCOMPARE(DefaultsStore::standard().value(u"scanner.degradedHold.count"_s).toInt(), 3);

        DefaultsStore::standard().remove(u"scanner.degradedHold.count"_s);
        QCOMPARE(bumpDegradedHold(), 1);
    }

    void summaryText_data()
    {
        QTest::addColumn<ScanResult>("result");
        QTest::addColumn<QString>("summary");

        // Expected precedence: an error message wins over the counts, a dry run reports messages
        // read, and otherwise the inserted items or "No new items." are reported.
        ScanResult dry = ScanResult::started(true);
        dry.messagesRead = 12;
        ScanResult synced = ScanResult::started(false);
        synced.itemsInserted = 3;
        ScanResult failed = synced;
        failed.errorMessage = u"Scan failed: boom"_s;

        QTest::newRow("dry run") << dry << u"Read 12 message(s) — sign in to sync them."_s;
        QTest::newRow("nothing new") << ScanResult::started(false) << u"No new items."_s;
        QTest::newRow("synced") << synced << u"Synced 3 new item(s)."_s;
        QTest::newRow("error wins") << failed << u"Scan failed: boom"_s;
    }

    void summaryText()
    {
        QFETCH(ScanResult, result);
        QFETCH(QString, summary);
        QCOMPARE(result.summaryText(), summary);
    }

    void refusedScanCarriesOnlyItsReason()
    {
        const ScanResult refused = ScanResult::refused(u"Scan already in progress."_s);
        ScanResult expected;
        expected.errorMessage = u"Scan already in progress."_s;
        QCOMPARE(refused, expected);
        // A refused result carries only its reason, with every count at zero and no flag or cursor
        // set.
        QCOMPARE(refused.messagesRead + refused.itemsInserted + refused.itemsFiltered, 0);
        QVERIFY(!refused.newCursor);
        QVERIFY(!refused.dryRun);
        QVERIFY(!refused.budgetFallback);
    }
};

VELMO_TEST_CLASS(ScanStateTest)
#include "scan_state_test.moc"
