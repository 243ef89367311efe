#pragma once

#include "foundation/cancel_token.h"
#include "foundation/time/clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Runs operation beside a deadline timer made from the current Clock. The
// first to finish decides: the operation's value, even an empty one, or none
// when the deadline comes first. At the deadline the token is tripped (work
// handed the token aborts, work started later starts cancelled) and the race
// still waits for the operation to end, so nothing it started outlives the
// call. The caller may trip the token itself to stop the operation early.
template<typename T>
QCoro::Task<std::optional<T>> withTimeout(std::chrono::milliseconds limit, CancelToken token,
                                          std::function<QCoro::Task<T>(CancelToken)> operation)
{
    auto expired = std::make_shared<bool>(false);
    std::unique_ptr<ClockTimer> deadline(Clock::current().createTimer(nullptr));
    QObject::connect(deadline.get(), &ClockTimer::timeout, deadline.get(), [expired, token] {
        *expired = true;
        token.cancel();
    });
    deadline->start(limit, false);

    T value = co_await operation(token);
    deadline->stop();
    if (*expired)
        co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
}

} // namespace velmo
