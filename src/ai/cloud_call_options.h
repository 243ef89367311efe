#pragma once

#include "foundation/cancel_token.h"

#include <QCoroTask>

#include <chrono>

namespace velmo {

// How one cloud call of a judge runs: the time-out of each request and the
// token that stops it. Once the token trips, the request in flight is aborted
// and no further attempt is sent.
struct CloudCallOptions
{
    std::chrono::milliseconds timeout{30000};
    CancelToken cancel;
};

// Waits interval on the current clock. False when cancel tripped before or
// during the wait (the wait then ends at once).
QCoro::Task<bool> pauseUnlessCancelled(std::chrono::milliseconds interval, CancelToken cancel);

} // namespace velmo
