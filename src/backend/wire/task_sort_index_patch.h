#pragma once

#include <QJsonObject>

#include <optional>

namespace velmo {

// A single-column change of one velmo_tasks row, filtered on the task's id.
struct TaskSortIndexPatch
{
    // Written as null when absent, which clears the stored position.
    std::optional<qint64> sortIndex{};

    QJsonObject toJson() const;
};

} // namespace velmo
