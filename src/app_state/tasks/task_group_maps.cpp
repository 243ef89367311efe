/*
 * Flattens the drawn sections into groups. Each visible row id is mapped to its group, and each
 * group to its ids in display order. A week section gives one group per day, and any other section
 * is one group of its own.
 */
#include "app_state/tasks/task_group_maps.h"

#include "app_state/tasks/task_section.h"
#include "app_state/tasks/task_view_prefs.h"

namespace velmo {

namespace {

void addGroup(TaskGroupMaps &maps, const QString &groupId, const QList<UITask> &rows)
{
    QStringList ids;
    ids.reserve(rows.size());
    for (const UITask &row : rows) {
        ids.append(row.id);
        // QHash::insert replaces, so a row id met again in a later group keeps only the later
        // group.
        maps.groupOfTask.insert(row.id, groupId);
    }
    maps.tasksOfGroup.insert(groupId, ids);
}

} // namespace

TaskGroupMaps buildTaskSectionsWithPrefs(const QList<UITask> &rows, const QDateTime &now)
{
    TaskGroupMaps maps;
    const QList<TaskSection> sections =
        TaskSection::buildAll(rows, now, TaskViewPrefs::weekView(), TaskViewPrefs::weekStart());
    for (const TaskSection &section : sections) {
        // A section with days adds no group under its own id, only its days.
        if (section.days.isEmpty()) {
            addGroup(maps, section.id, section.tasks);
            continue;
        }
        for (const DaySubsection &day : section.days)
            addGroup(maps, day.id, day.tasks);
    }
    return maps;
}

} // namespace velmo
