/*
 * Suspends the caller until a timer of the current clock fires after the interval.
 */
#include "app_state/clock_sleep_p.h"

#include "foundation/clock.h"

#include <QCoroSignal>

#include <memory>

namespace velmo {

QCoro::Task<> clockSleep(std::chrono::milliseconds interval)
{
    const std::unique_ptr<ClockTimer> timer(Clock::current().createTimer(nullptr));
    // Subscribed before start, so no timeout is missed.
    auto fired = qCoro(timer.get(), &ClockTimer::timeout);
    timer->start(interval, false);
    co_await fired;
}

} // namespace velmo
