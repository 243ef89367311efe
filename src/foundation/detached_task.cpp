/*
 * Keeps the process-wide count of detached tasks and logs their failures. The count is a plain
 * int, so starts and ends must all come from one thread.
 */
#include "foundation/detached_task.h"

#include "foundation/logging_p.h"

namespace velmo {

namespace {

int &running()
{
    static int count = 0;
    return count;
}

} // namespace

int detachedTasksRunning()
{
    return running();
}

namespace detail {

void detachedTaskStarted()
{
    ++running();
}

void detachedTaskEnded()
{
    --running();
}

void detachedTaskFailed(const QString &name, const char *what)
{
    if (*what)
        qCWarning(lcFoundation).noquote() << "detached task" << name << "failed:" << what;
    else
        qCWarning(lcFoundation).noquote() << "detached task" << name << "failed";
}

} // namespace detail

} // namespace velmo
