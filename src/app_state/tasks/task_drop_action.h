#pragma once

#include "app_state/tasks/ui_task.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace velmo {

// What one drop of a row on a group of the tasks list does. The model only
// decides; the tasks screen carries it out.
struct TaskDropAction
{
    // The group's new manual order: all its ids, the dragged one in place.
    struct Reorder
    {
        QString dayID;
        QStringList orderedIDs;
        bool operator==(const Reorder &) const = default;
    };
    // Move the dragged task to the day starting at date.
    struct Reschedule
    {
        QDateTime date;
        bool operator==(const Reschedule &) const = default;
    };
    // Give the dragged task "high" or "low".
    struct SetPriority
    {
        QString priority;
        bool operator==(const SetPriority &) const = default;
    };
    // Ask the user for a date.
    struct FutureDatePicker
    {
        bool operator==(const FutureDatePicker &) const = default;
    };
    // Refuse the drop.
    struct Declined
    {
        bool operator==(const Declined &) const = default;
    };

    std::variant<Reorder, Reschedule, SetPriority, FutureDatePicker, Declined> value;

    bool operator==(const TaskDropAction &) const = default;

    // The drop of the dragged row on the target group, before the row
    // beforeId when given, among the visible rows at now. Into another group:
    // a priority ("urgent", "low"), the date picker ("future"), the start of
    // today ("dueToday"), the group's day, or declined where the group names
    // no day. Within its own group: a reorder, or declined when dropped
    // on itself. A row that is not visible is declined.
    static TaskDropAction resolve(const QString &draggedId, const QString &targetGroupId,
                                  const std::optional<QString> &beforeId, const QList<UITask> &rows,
                                  const QDateTime &now);
};

} // namespace velmo
