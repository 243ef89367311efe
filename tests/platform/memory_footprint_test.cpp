/*
 * Checks that the resident-memory figure comes only from the VmRSS line of a kernel status
 * listing, only when that line is in kB, and is turned into bytes. It also checks that reading the
 * running process gives a positive figure and that a missing file gives none.
 */
#include "test_case.h"

#include "platform/memory_footprint.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The process's own footprint, read from the kernel's status listing.
class MemoryFootprintTest : public TestCase
{
    Q_OBJECT

private slots:
    void parsesTheResidentLine_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<qint64>("bytes"); // -1: none
        // Only the VmRSS line counts and VmPeak above it is skipped, so 102810 kB becomes 102810 ×
        // 1024 = 105277440 bytes.
        QTest::newRow("usual") << QByteArray("Name:\tvelmo\nVmPeak:\t  9000 kB\nVmRSS:\t  102810 kB\nThreads: 4\n")
                               << qint64(102810) * 1024;
        QTest::newRow("no resident line") << QByteArray("Name:\tkthreadd\nThreads: 1\n") << qint64(-1);
        QTest::newRow("not a number") << QByteArray("VmRSS:\t  lots kB\n") << qint64(-1);
        QTest::newRow("other unit") << QByteArray("VmRSS:\t  100 MB\n") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }

    void parsesTheResidentLine()
    {
        QFETCH(QByteArray, status);
        QFETCH(qint64, bytes);
        // value_or(-1) folds an empty result into the column's -1 marker, so one comparison covers
        // both kinds of row.
        QCOMPARE(parseResidentMemory(status).value_or(-1), bytes);
    }

    void readsThisProcessAndNothingFromAMissingFile()
    {
        QVERIFY(residentMemoryBytes().value_or(0) > 0);
        QTemporaryDir dir;
        // The fresh temporary directory is empty, so the status path inside it names no file and
        // the read yields an empty optional.
        QVERIFY(!residentMemoryBytes(dir.filePath(u"status"_s)));
    }
};

VELMO_TEST_CLASS(MemoryFootprintTest)

} // namespace velmo::test

#include "memory_footprint_test.moc"
