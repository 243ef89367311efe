#pragma once

#include "app_state/tasks/ui_task.h"

#include <QList>

namespace velmo {

// The reminder rows in their order, then the own rows that duplicate none of
// them. An own row duplicates a reminder when their normalised titles are
// equal and not empty, or similar by 0.85 or more; the reminder always wins.
QList<UITask> mergeTasksWithoutDuplicates(const QList<UITask> &ownRows, const QList<UITask> &reminderRows);

// The similarity at which an own task is taken for a reminder.
inline constexpr double taskDuplicateThreshold = 0.85;

} // namespace velmo
