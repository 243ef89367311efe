#include "ai/cloud_call_options.h"

#include "foundation/time/clock.h"

#include <QCoroSignal>

#include <memory>

namespace velmo {

QCoro::Task<bool> pauseUnlessCancelled(std::chrono::milliseconds interval, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return false;
    const std::unique_ptr<ClockTimer> timer(Clock::current().createTimer(nullptr));
    ClockTimer *const raw = timer.get();
    auto fired = qCoro(raw, &ClockTimer::timeout);
    // The wait ends from the event loop, not inside cancel(), so the token's
    // other callbacks all run before this judgment goes on.
    const QMetaObject::Connection stop = cancel.onCancel(raw, [raw] {
        raw->stop();
        QMetaObject::invokeMethod(raw, &ClockTimer::timeout, Qt::QueuedConnection);
    });
    timer->start(interval, false);
    co_await fired;
    QObject::disconnect(stop);
    co_return !cancel.isCancelled();
}

} // namespace velmo
