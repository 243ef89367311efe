/*
 * Supplies the process-wide clock and its timers, plus a coroutine delay driven by those timers.
 * Clock::current() returns a clock installed through setCurrent(), or else a built-in SystemClock.
 * SystemClock wraps QTimer and keeps the system time zone per thread for up to a second.
 * ClockDelay starts a ClockTimer and parks its awaiting coroutine on a shared Wait record.
 * finish() marks that record done and resumes the waiter, whether the timer fired, stop() was
 * called, a new wait began or the delay was destroyed.
 */
#include "foundation/time/clock.h"

#include <QTimer>

#include <atomic>
#include <chrono>

namespace velmo {

namespace {

class SystemClockTimer final : public ClockTimer
{
public:
    explicit SystemClockTimer(QObject *parent)
        : ClockTimer(parent)
    {
        // A coarse timer lets Qt shift the firing time slightly in exchange for fewer wakeups.
        m_timer.setTimerType(Qt::CoarseTimer);
        // This is a signal-to-signal connection, so every QTimer timeout is re-emitted as
        // ClockTimer::timeout.
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// The pointer is atomic, so a clock installed on one thread is seen by readers on other threads.
// The caller keeps ownership of it.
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
    // Reading the system's zone looks at the file system each time, and a
    // scan asks for it thousands of times. Each thread keeps it for a
    // second, so a change of zone still shows within one.
    struct Kept
    {
        QTimeZone zone;
        std::chrono::steady_clock::time_point readAt;
        bool valid = false;
    };
    thread_local Kept kept;
    const auto now = std::chrono::steady_clock::now();
    if (!kept.valid || now - kept.readAt >= std::chrono::seconds(1)) {
        kept.zone = QTimeZone::systemTimeZone();
        kept.readAt = now;
        kept.valid = true;
    }
    return kept.zone;
}

ClockTimer *SystemClock::createTimer(QObject *parent)
{
    return new SystemClockTimer(parent);
}

struct ClockDelay::Awaiter
{
    std::shared_ptr<Wait> wait;

    // If the wait has already finished, the coroutine continues without suspending.
    bool await_ready() const noexcept { return wait->done; }
    // The handle is stored so that finish() can resume this coroutine later.
    void await_suspend(std::coroutine_handle<> waiter) noexcept { wait->waiter = waiter; }
    void await_resume() const noexcept {}
};

ClockDelay::ClockDelay(QObject *parent)
    : QObject(parent)
    , m_timer(Clock::current().createTimer(this))
{
    // Only a timeout reports the wait as elapsed; every other path calls finish(false).
    connect(m_timer, &ClockTimer::timeout, this, [this] { finish(true); });
}

ClockDelay::~ClockDelay()
{
    finish(false);
}

QCoro::Task<bool> ClockDelay::wait(std::chrono::milliseconds interval)
{
    // Any earlier wait is ended as not elapsed before the new one begins.
    finish(false);
    auto wait = std::make_shared<Wait>();
    m_wait = wait;
    m_timer->start(interval, false);
    // Only the shared wait is touched after this point: the delay may be gone.
    co_await Awaiter{wait};
    co_return wait->elapsed;
}

void ClockDelay::stop()
{
    finish(false);
}

bool ClockDelay::isWaiting() const
{
    return m_wait && !m_wait->done;
}

void ClockDelay::finish(bool elapsed)
{
    // m_wait is cleared before the waiter resumes. If the resumed coroutine calls stop() or wait()
    // on this delay, the inner finish() finds no current wait and returns at once.
    const std::shared_ptr<Wait> wait = std::exchange(m_wait, nullptr);
    if (!wait || wait->done)
        return;
    // The timer is stopped so that a late timeout cannot finish a newer wait.
    m_timer->stop();
    wait->done = true;
    wait->elapsed = elapsed;
    // The handle is taken out before resuming, so each waiter is resumed at most once.
    if (const std::coroutine_handle<> waiter = std::exchange(wait->waiter, {}))
        waiter.resume();
}

} // namespace velmo
