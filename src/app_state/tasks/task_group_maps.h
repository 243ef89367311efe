#pragma once

#include "app_state/tasks/ui_task.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmo {

// Which group each visible row is drawn in: a day of a week-view section, or
// a section without days, each group with its rows in display order.
struct TaskGroupMaps
{
    QHash<QString, QString> groupOfTask;
    QHash<QString, QStringList> tasksOfGroup;
};

// The groups of the sections drawn from the rows at now, with the stored
// week view and first weekday.
TaskGroupMaps buildTaskSectionsWithPrefs(const QList<UITask> &rows, const QDateTime &now);

} // namespace velmo
