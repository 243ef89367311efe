/*
 * Supplies the process clock. Clock::current returns an installed clock when one is set, otherwise
 * a static SystemClock that reads UTC now and the system time zone. That clock's timers wrap a
 * coarse QTimer.
 */
#include "foundation/clock.h"

#include <QTimer>

#include <atomic>

namespace velmo {

namespace {

class SystemClockTimer final : public ClockTimer
{
public:
    explicit SystemClockTimer(QObject *parent)
        : ClockTimer(parent)
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        // A non-repeating start fires timeout once and then stops.
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// Atomic, so current and setCurrent may run on different threads; null selects the system clock,
// and an installed clock is only pointed to, never deleted here.
std::atomic<Clock *> installedClock{nullptr};

} // namespace

Clock &Clock::current()
{
    static SystemClock systemClock;
    Clock *clock = installedClock.load();
    return clock ? *clock : systemClock;
}

void Clock::setCurrent(Clock *clock)
{
    installedClock.store(clock);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

ClockTimer *SystemClock::createTimer(QObject *parent)
{
    return new SystemClockTimer(parent);
}

} // namespace velmo
