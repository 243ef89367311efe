#pragma once

#include <QJsonObject>
#include <QString>

namespace velmo {

// A single-column change of one velmo_tasks row, filtered on the task's id.
struct TaskPriorityPatch
{
    QString priority{};

    QJsonObject toJson() const;
};

} // namespace velmo
