#pragma once

#include "app_state/tasks/ui_task.h"

#include <QList>
#include <QSet>
#include <QString>

namespace velmo {

// The rows whose list the user has not hidden, in order. Names compare
// exactly; hiding "Velmo" hides every own task.
QList<UITask> visibleTasks(const QList<UITask> &rows);

// The names of the lists the user has hidden, read afresh.
QSet<QString> hiddenTaskLists();

// Adds the list to the hidden ones, or removes it, and stores the whole set.
void setTaskListHidden(const QString &listName, bool hidden);

} // namespace velmo
