#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// The single-column changes of one velmo_tasks row, each filtered on the
// task's id.

struct TaskDonePatch
{
    // Whole seconds in UTC with "Z".
    QString completedAt{};

    static TaskDonePatch at(const QDateTime &moment);
    // {"completed": true, "completed_at": ...}
    QJsonObject toJson() const;
};

struct TaskUndoPatch
{
    // Never given by the program: reopening keeps the stored completion time.
    std::optional<QString> completedAt{};

    QJsonObject toJson() const;
};

struct TaskDuePatch
{
    // "yyyy-MM-dd"
    QString dueDate{};
    // "HH:mm"; absent leaves the stored time.
    std::optional<QString> dueTime{};

    QJsonObject toJson() const;
};

struct TaskSortIndexPatch
{
    // Written as null when absent, which clears the stored position.
    std::optional<qint64> sortIndex{};

    QJsonObject toJson() const;
};

struct TaskPriorityPatch
{
    QString priority{};

    QJsonObject toJson() const;
};

} // namespace velmo
