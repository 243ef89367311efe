/*
 * Encodes a new due date for a task; due_time goes into the object only when a time is given.
 */
#include "backend/wire/task_due_patch.h"

namespace velmo {

QJsonObject TaskDuePatch::toJson() const
{
    QJsonObject object{{QStringLiteral("due_date"), dueDate}};
    if (dueTime)
        object.insert(QStringLiteral("due_time"), *dueTime);
    return object;
}

} // namespace velmo
