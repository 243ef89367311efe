#pragma once

#include <QThreadPool>

#include <utility>

namespace velmo {

// Drops the given values on a worker of the global pool. For the last
// references to large trees of small blocks (a page of messages, its units
// and verdicts), whose freeing would otherwise hold up the main thread.
// Only for values that are safe to destroy on another thread.
template<typename... Parts>
void releaseOnWorker(Parts &&...parts)
{
    QThreadPool::globalInstance()->start([... held = std::forward<Parts>(parts)] {});
}

} // namespace velmo
