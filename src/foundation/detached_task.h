#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace velmo {

// Tasks started by startDetached and not yet ended, process-wide. Counted on
// the main thread.
int detachedTasksRunning();

namespace detail {
void detachedTaskStarted();
void detachedTaskEnded();
// Logs that the named task ended by throwing; what is empty for a throw that
// is no std::exception.
void detachedTaskFailed(const QString &name, const char *what);
} // namespace detail

// Runs work (a callable giving a QCoro::Task<>) as a task nobody awaits, as
// timer ticks and start-up steps do. The callable lives in the task's frame
// until the task ends, so its captures stay valid across every suspension.
// Nothing the work throws escapes or is lost: it is logged under name and
// the task ends there. Work that touches an object after a suspension
// guards the object itself.
template<typename Work>
void startDetached(QString name, Work work)
{
    [](QString heldName, Work held) -> QCoro::Task<> {
        detail::detachedTaskStarted();
        try {
            co_await held();
        } catch (const std::exception &error) {
            detail::detachedTaskFailed(heldName, error.what());
        } catch (...) {
            detail::detachedTaskFailed(heldName, "");
        }
        detail::detachedTaskEnded();
    }(std::move(name), std::move(work));
}

} // namespace velmo
