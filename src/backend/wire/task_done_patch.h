#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace velmo {

// A single-column change of one velmo_tasks row, filtered on the task's id.
struct TaskDonePatch
{
    // Whole seconds in UTC with "Z".
    QString completedAt{};

    static TaskDonePatch at(const QDateTime &moment);
    // {"completed": true, "completed_at": ...}
    QJsonObject toJson() const;
};

} // namespace velmo
