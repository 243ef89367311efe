/*
 * Orders completed tasks newest first, and hashes them over the same four fields that equality
 * compares.
 */
#include "app_state/tasks/completed_task.h"

#include <QHashFunctions>

namespace velmo {

bool CompletedTask::newestFirst(const CompletedTask &a, const CompletedTask &b)
{
    return a.completedAt > b.completedAt;
}

size_t qHash(const CompletedTask &task, size_t seed)
{
    return qHashMulti(seed, task.id, task.title, task.completedAt, task.isVelmo);
}

} // namespace velmo
