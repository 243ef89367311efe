/*
 * Encodes each task change as its own small JSON object. Completing always sends completed true
 * with a time. Undoing sends false and adds a time only if one is given, and a due change adds its
 * time the same way. A missing sort index becomes an explicit null, and a priority goes out as the
 * given string.
 */
#include "backend/wire/task_patches.h"

#include "records/date_coding.h"

namespace velmo {

TaskDonePatch TaskDonePatch::at(const QDateTime &moment)
{
    return TaskDonePatch{wholeSecondsTimestampText(moment)};
}

QJsonObject TaskDonePatch::toJson() const
{
    return {{QStringLiteral("completed"), true}, {QStringLiteral("completed_at"), completedAt}};
}

QJsonObject TaskUndoPatch::toJson() const
{
    QJsonObject object{{QStringLiteral("completed"), false}};
    if (completedAt)
        object.insert(QStringLiteral("completed_at"), *completedAt);
    return object;
}

QJsonObject TaskDuePatch::toJson() const
{
    QJsonObject object{{QStringLiteral("due_date"), dueDate}};
    if (dueTime)
        object.insert(QStringLiteral("due_time"), *dueTime);
    return object;
}

QJsonObject TaskSortIndexPatch::toJson() const
{
    return {{QStringLiteral("sort_index"), sortIndex ? QJsonValue(*sortIndex) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject TaskPriorityPatch::toJson() const
{
    return {{QStringLiteral("priority"), priority}};
}

} // namespace velmo
