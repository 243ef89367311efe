#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// A single-column change of one velmo_tasks row, filtered on the task's id.
struct TaskUndoPatch
{
    // Never given by the program: reopening keeps the stored completion time.
    std::optional<QString> completedAt{};

    QJsonObject toJson() const;
};

} // namespace velmo
