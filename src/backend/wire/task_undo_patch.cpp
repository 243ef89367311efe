/*
 * Encodes reopening a task: completed is always false, and completed_at is included only when a
 * time is given.
 */
#include "backend/wire/task_undo_patch.h"

namespace velmo {

QJsonObject TaskUndoPatch::toJson() const
{
    QJsonObject object{{QStringLiteral("completed"), false}};
    if (completedAt)
        object.insert(QStringLiteral("completed_at"), *completedAt);
    return object;
}

} // namespace velmo
