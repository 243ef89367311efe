/*
 * Builds the JSON body that marks a task completed, stamping the completion time as text from
 * wholeSecondsTimestampText.
 */
#include "backend/wire/task_done_patch.h"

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

} // namespace velmo
