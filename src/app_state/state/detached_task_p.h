#pragma once

#include "app_state/logging_p.h"

#include <QCoro/QCoroTask>

#include <exception>

namespace velmo {

// Detached tasks started and not yet ended, process-wide (main thread).
inline int &detachedTasksRunning()
{
    static int running = 0;
    return running;
}

// Runs work (a callable giving a QCoro::Task<>) as a task of its own that
// nobody awaits, as timer ticks and start-up steps do. Nothing it throws
// escapes: it is logged and dropped.
template<typename Work>
void startDetached(Work work)
{
    [](Work held) -> QCoro::Task<> {
        ++detachedTasksRunning();
        try {
            co_await held();
        } catch (const std::exception &error) {
            qCWarning(lcAppState) << "detached task failed:" << error.what();
        } catch (...) {
            qCWarning(lcAppState) << "detached task failed";
        }
        --detachedTasksRunning();
    }(std::move(work));
}

} // namespace velmo
