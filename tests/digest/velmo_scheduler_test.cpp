/*
 * Tests when VelmoScheduler runs its fire action, driving it with the test clock instead of real
 * time and counting runs in m_fired. Each test sets the daily time through saved settings and
 * moves the clock. It then calls check() or start() and reads both the run count and the last-run
 * day kept under a defaults key.
 */
#include "digest/velmo_scheduler.h"

#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo::test {

// When the daily digest fires: the configured time, once per day, the day
// recorded first, clock changes.
class VelmoSchedulerTest : public TestCase
{
    Q_OBJECT

private:
    int m_fired = 0;

    void setUp() override { m_fired = 0; }

    // The action finishes without suspending, so the count is already updated when check()
    // returns.
    VelmoScheduler::FireAction counter()
    {
        return [this]() -> QCoro::Task<> {
            ++m_fired;
            co_return;
        };
    }

    // Loads, changes and saves the settings, so the other stored settings survive.
    static void configure(int hour, int minute)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.velmoHour = hour;
        settings.velmoMinute = minute;
        VelmoSettings::save(settings);
    }

    void setLocal(QDate day, QTime time)
    {
        // Builds the time in the clock's own zone, so day and time are local wall time.
        clock().setNow(QDateTime(day, time, clock().timeZone()));
    }

    // Invalid until a run or markRanToday records a day, stored as a date string such as
    // 2026-01-15.
    static QVariant storedDay() { return DefaultsStore::standard().value(u"velmo.scheduler.lastRunDate"_s); }

private slots:
    void firesAtTheFirstCheckAtOrAfterTheTime()
    {
        configure(7, 30);
        const QDate day(2026, 1, 15);
        setLocal(day, QTime(7, 29, 59));
        VelmoScheduler scheduler(counter());
        scheduler.check();
        // One second before the target nothing runs and no day is recorded.
        QCOMPARE(m_fired, 0);
        QVERIFY(!storedDay().isValid());

        setLocal(day, QTime(7, 30));
        scheduler.check();
        QCOMPARE(m_fired, 1);
        QCOMPARE(storedDay(), QVariant(u"2026-01-15"_s));

        // Once per day, even when the time moves later after the run.
        configure(9, 0);
        setLocal(day, QTime(9, 5));
        scheduler.check();
        QCOMPARE(m_fired, 1);

        // Just after midnight the new day's target is still ahead.
        setLocal(day.addDays(1), QTime(0, 0, 10));
        scheduler.check();
        QCOMPARE(m_fired, 1);
        QCOMPARE(storedDay(), QVariant(u"2026-01-15"_s));
    }

    void startChecksBeforeTheTimerExistsThenTicks()
    {
        configure(7, 30);
        setLocal(QDate(2026, 1, 15), QTime(10, 0));
        bool timerExistedAtFire = true;
        VelmoScheduler *watched = nullptr;
        VelmoScheduler scheduler([&]() -> QCoro::Task<> {
            timerExistedAtFire = watched->timer() != nullptr;
            ++m_fired;
            co_return;
        });
        watched = &scheduler;
        // At 10:00 the 07:30 target has passed with no run recorded, so start() fires at once. It
        // does so before creating the timer, which the action therefore sees as null.
        scheduler.start();
        QCOMPARE(m_fired, 1);
        QVERIFY(!timerExistedAtFire);
        QVERIFY(scheduler.timer() && scheduler.timer()->isActive());

        // Ticks every 5 minutes: the last one before the next day's 07:30 is
        // at 07:25, and the one at 07:30:00 fires.
        clock().advance(21h + 25min);
        QCOMPARE(m_fired, 1);
        clock().advance(300s);
        QCOMPARE(m_fired, 2);
        // An hour later the day is already recorded, so further ticks do nothing.
        clock().advance(1h);
        QCOMPARE(m_fired, 2);
    }

    void manualRunEarlierThatDaySuppressesTheScheduledOne()
    {
        configure(7, 30);
        setLocal(QDate(2026, 1, 15), QTime(6, 0));
        // Records the day at 06:00, as a manual run would; the 07:30 check then finds the day
        // already taken.
        VelmoScheduler::markRanToday();
        setLocal(QDate(2026, 1, 15), QTime(7, 30));
        VelmoScheduler scheduler(counter());
        scheduler.check();
        QCOMPARE(m_fired, 0);
    }

    void storedValueOfAnotherFormCountsAsAnotherDay_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Any stored value that is not today's date in the scheduler's own text form, including a
        // date-time value, counts as a different day. So a check at 08:00, past 07:30, fires.
        QTest::newRow("other format") << QVariant(u"15.01.2026"_s);
        QTest::newRow("not text") << QVariant(QDateTime(QDate(2026, 1, 15), QTime(7, 0), QTimeZone::utc()));
        QTest::newRow("yesterday") << QVariant(u"2026-01-14"_s);
    }
    void storedValueOfAnotherFormCountsAsAnotherDay()
    {
        QFETCH(QVariant, stored);
        DefaultsStore::standard().setValue(u"velmo.scheduler.lastRunDate"_s, stored);
        configure(7, 30);
        setLocal(QDate(2026, 1, 15), QTime(8, 0));
        VelmoScheduler scheduler(counter());
        scheduler.check();
        QCOMPARE(m_fired, 1);
    }

    void skippedTimeFiresAtTheEndOfTheGap()
    {
        // 2026-03-08 in New York: 02:00 becomes 03:00.
        clock().setTimeZone(QTimeZone("America/New_York"));
        // 02:30 falls inside the skipped hour, so the target is taken as reached at the first
        // moment after the gap.
        configure(2, 30);
        const QDate day(2026, 3, 8);
        setLocal(day, QTime(1, 59, 59));
        VelmoScheduler scheduler(counter());
        scheduler.check();
        QCOMPARE(m_fired, 0);
        clock().setNow(clock().now().addSecs(1)); // 03:00 EDT
        QCOMPARE(clock().localNow().time(), QTime(3, 0));
        scheduler.check();
        QCOMPARE(m_fired, 1);
        QCOMPARE(storedDay(), QVariant(u"2026-03-08"_s));
    }

    void dayFollowsTheClocksZone()
    {
        // 23:30 UTC on the 15th is already the 16th in Tokyo.
        configure(7, 30);
        // 23:30 UTC is 08:30 on the 16th in Tokyo (UTC+9), which is past 07:30, so the check fires
        // and records the 16th.
        clock().setNow(QDateTime(QDate(2026, 1, 15), QTime(23, 30), QTimeZone::utc()));
        clock().setTimeZone(QTimeZone("Asia/Tokyo"));
        VelmoScheduler scheduler(counter());
        scheduler.check();
        QCOMPARE(m_fired, 1);
        QCOMPARE(storedDay(), QVariant(u"2026-01-16"_s));
    }
};

VELMO_TEST_CLASS(VelmoSchedulerTest)

} // namespace velmo::test

#include "velmo_scheduler_test.moc"
