#include "foundation/time/clock.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace velmo::test {

// A delay ends when clock time has passed, or early as stopped.
class ClockDelayTest : public TestCase
{
    Q_OBJECT

private:
    // Starts a wait and records its answer.
    static QCoro::Task<> record(ClockDelay *delay, std::chrono::milliseconds interval, std::optional<bool> *answer)
    {
        *answer = co_await delay->wait(interval);
    }

private slots:
    void endsWhenTheClockPassesTheInterval()
    {
        ClockDelay delay;
        std::optional<bool> answer;
        record(&delay, 3s, &answer);
        QVERIFY(delay.isWaiting());
        clock().advance(2999ms);
        QCOMPARE(answer, std::nullopt);
        clock().advance(1ms);
        QCOMPARE(answer, std::optional<bool>(true));
        QVERIFY(!delay.isWaiting());
    }

    void stopNewerWaitAndDestructionEndItAsStopped()
    {
        auto *delay = new ClockDelay;
        std::optional<bool> first;
        std::optional<bool> second;
        std::optional<bool> third;
        record(delay, 1s, &first);
        delay->stop();
        QCOMPARE(first, std::optional<bool>(false));

        record(delay, 1s, &second);
        record(delay, 5s, &third);
        QCOMPARE(second, std::optional<bool>(false));
        // The stopped wait's timer is gone: only the newer one counts.
        clock().advance(1s);
        QCOMPARE(third, std::nullopt);

        delete delay;
        QCOMPARE(third, std::optional<bool>(false));
        clock().advance(10s);
        QCOMPARE(third, std::optional<bool>(false));
    }
};

VELMO_TEST_CLASS(ClockDelayTest)

} // namespace velmo::test

#include "clock_delay_test.moc"
