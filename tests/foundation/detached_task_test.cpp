/*
 * Checks startDetached in two ways: a task is counted by detachedTasksRunning from its start until
 * its body returns, and an exception leaving the task produces one Qt warning carrying the task's
 * name. The exception case is run thrown at once or after a ClockDelay wait. Time moves only when
 * the test advances the shared manual clock. The checks right after clock().advance expect the
 * waiting coroutine to have resumed and finished by then, on the test's own thread.
 */
#include "foundation/detached_task.h"

#include "foundation/time/clock.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace velmo::test {

// A task nobody awaits is counted while it runs, and whatever it throws ends
// in a log line naming it instead of vanishing.
class DetachedTaskTest : public TestCase
{
    Q_OBJECT

private slots:
    void countsTheTaskUntilItEnds()
    {
        ClockDelay delay;
        bool ended = false;
        // The lambda captures delay and ended by reference; both stay alive because the test
        // returns only after advancing the clock past the wait.
        startDetached(QStringLiteral("wait"), [&]() -> QCoro::Task<> {
            co_await delay.wait(1s);
            ended = true;
        });
        // Counted straight after startDetached returns: the task has run up to its suspended wait
        // and has not yet ended.
        QCOMPARE(detachedTasksRunning(), 1);
        // Advancing exactly the waited 1s is expected to resume the coroutine within this call, so
        // ended and the count are checked with no event-loop spin.
        clock().advance(1s);
        QVERIFY(ended);
        QCOMPARE(detachedTasksRunning(), 0);
    }

    void logsWhatTheTaskThrowsUnderItsName_data()
    {
        QTest::addColumn<bool>("afterSuspension");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("line");
        // A std::exception adds ": " and its what() text to the line, while the thrown int 7
        // leaves only the part naming the task.
        QTest::newRow("at once") << false << true << QStringLiteral("detached task reload failed: refused");
        QTest::newRow("after a wait") << true << true << QStringLiteral("detached task reload failed: refused");
        QTest::newRow("not an exception") << true << false << QStringLiteral("detached task reload failed");
    }

    void logsWhatTheTaskThrowsUnderItsName()
    {
        QFETCH(bool, afterSuspension);
        QFETCH(bool, standard);
        QFETCH(QString, line);
        ClockDelay delay;
        // The callable's captures outlive the caller's frame.
        const auto work = [&delay, afterSuspension, standard, kept = QStringLiteral("refused")]() -> QCoro::Task<> {
            if (afterSuspension)
                co_await delay.wait(1s);
            if (standard)
                throw std::runtime_error(kept.toStdString());
            throw 7;
        };
        // If this exact warning is not emitted, ignoreMessage makes the test fail.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
        startDetached(QStringLiteral("reload"), work);
        // In the "at once" row nothing waits, so advancing changes nothing; the count of 0 shows
        // that a task failing before any suspension is still uncounted.
        clock().advance(1s);
        QCOMPARE(detachedTasksRunning(), 0);
    }
};

VELMO_TEST_CLASS(DetachedTaskTest)

} // namespace velmo::test

#include "detached_task_test.moc"
