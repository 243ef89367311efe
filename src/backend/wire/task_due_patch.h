#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// A single-column change of one velmo_tasks row, filtered on the task's id.
struct TaskDuePatch
{
    // "yyyy-MM-dd"
    QString dueDate{};
    // "HH:mm"; absent leaves the stored time.
    std::optional<QString> dueTime{};

    QJsonObject toJson() const;
};

} // namespace velmo
