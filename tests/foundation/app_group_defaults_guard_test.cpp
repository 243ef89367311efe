/*
 * Checks the app-group failure guard: the first report turns group access off and writes one
 * warning line, and later or concurrent reports write nothing more. A message handler installed in
 * setUp collects warning messages into a list guarded by a mutex. writtenLines first waits for the
 * global thread pool, since the line is written by queued work, and disabled reads the guard's
 * flag under the guard's own lock. setUp resets the guard and the list before each test, and
 * tearDown drains the pool before restoring the previous handler.
 */
#include "foundation/settings/app_group_defaults_guard.h"

#include "test_case.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThreadPool>

#include <thread>

using namespace velmo;

namespace {

// Guards captured, which the handler can be called on from several threads at once.
QMutex capturedMutex;
QStringList captured;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only warnings are collected, so the line counts below see the guard's message and no debug
    // or info output.
    if (type != QtWarningMsg)
        return;
    QMutexLocker locker(&capturedMutex);
    captured.append(message);
}

// The lines written to the system log once every queued write has run.
QStringList writtenLines()
{
    QThreadPool::globalInstance()->waitForDone();
    QMutexLocker locker(&capturedMutex);
    return captured;
}

bool disabled()
{
    GroupDefaultsGuard &guard = groupDefaultsGuard();
    QMutexLocker locker(&guard.lock);
    return guard.disabled;
}

} // namespace

class AppGroupDefaultsGuardTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void firstFailureIsLoggedOnce();
    void concurrentReportsWriteOneLine();
    void percentSignsAreWrittenLiterally();

protected:
    void setUp() override
    {
        resetGroupDefaultsGuardForTesting();
        QMutexLocker locker(&capturedMutex);
        captured.clear();
        // The handler that was installed before is kept so tearDown can put it back.
        m_previousHandler = qInstallMessageHandler(capture);
    }
    void tearDown() override
    {
        // Draining first means a write still queued lands in this test's list and not under the
        // restored handler.
        QThreadPool::globalInstance()->waitForDone();
        qInstallMessageHandler(m_previousHandler);
        resetGroupDefaultsGuardForTesting();
    }

private:
    QtMessageHandler m_previousHandler = nullptr;
};

void AppGroupDefaultsGuardTest::firstFailureIsLoggedOnce()
{
    QVERIFY(!disabled());
    reportAppGroupUnavailable(QStringLiteral("purge widget.snapshot.v1"), QStringLiteral("suite init returned nil"));
    QVERIFY(disabled());
    // The expected output holds only the first detail, which shows that this second report writes
    // nothing.
    reportAppGroupUnavailable(QStringLiteral("purge widget.snapshot.v1"),
                              QStringLiteral("timed out after 750ms in cfprefsd (thread holds CFPreferences' "
                                             "process-wide lock; access disabled)"));
    QCOMPARE(writtenLines(),
             QStringList{QStringLiteral("APP GROUP UNAVAILABLE — purge widget.snapshot.v1: suite init returned nil. "
                                        "Group 'group.app.korvandelix' is requested but not granted by the "
                                        "provisioning profile. Widget snapshots will not update.")});
}

void AppGroupDefaultsGuardTest::concurrentReportsWriteOneLine()
{
    std::vector<std::thread> threads;
    // Eight threads report at once and exactly one line must come out.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] { reportAppGroupUnavailable(QStringLiteral("label %1").arg(i), QStringLiteral("detail")); });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(writtenLines().size(), 1);
    QVERIFY(disabled());
}

void AppGroupDefaultsGuardTest::percentSignsAreWrittenLiterally()
{
    // %s, %n and %d would act as format directives if the text were used as a format, so the check
    // expects them verbatim.
    reportAppGroupUnavailable(QStringLiteral("purge %s%n"), QStringLiteral("100%d done"));
    const QStringList lines = writtenLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("APP GROUP UNAVAILABLE — purge %s%n: 100%d done. Group '")));
}

VELMO_TEST_CLASS(AppGroupDefaultsGuardTest)
#include "app_group_defaults_guard_test.moc"
