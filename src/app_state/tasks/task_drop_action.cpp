/*
 * Decides what a drop does by rebuilding the visible groups from the rows at now and finding the
 * dragged row's group. A drop into another group is turned into a priority, the date picker or a
 * day. A drop within the row's own group becomes that group's new list of ids.
 */
#include "app_state/tasks/task_drop_action.h"

#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_group_maps.h"
#include "app_state/tasks/task_view_prefs.h"

using namespace Qt::StringLiterals;

namespace velmo {

TaskDropAction TaskDropAction::resolve(const QString &draggedId, const QString &targetGroupId,
                                       const std::optional<QString> &beforeId, const QList<UITask> &rows,
                                       const QDateTime &now)
{
    // The groups are rebuilt with the stored view preferences, so the group ids match the ones the
    // list draws.
    const TaskGroupMaps maps = buildTaskSectionsWithPrefs(rows, now);
    const auto source = maps.groupOfTask.constFind(draggedId);
    if (source == maps.groupOfTask.cend())
        return {Declined{}};

    if (*source != targetGroupId) {
        const bool mondayFirst = TaskViewPrefs::weekStart();
        if (!DayGrouping::isDropTarget(targetGroupId, now, mondayFirst))
            return {Declined{}};
        if (targetGroupId == u"urgent"_s)
            return {SetPriority{u"high"_s}};
        if (targetGroupId == u"low"_s)
            return {SetPriority{u"low"_s}};
        if (targetGroupId == u"future"_s)
            return {FutureDatePicker{}};
        // The due-today bucket takes a row as today's day does.
        const QString dayId = targetGroupId == u"dueToday"_s ? u"today"_s : targetGroupId;
        // Any id that is not "urgent", "low" or "future" must name a day at now; otherwise the
        // drop is declined.
        const std::optional<QDateTime> day = DayGrouping::resolveDayID(dayId, now, mondayFirst);
        if (!day)
            return {Declined{}};
        return {Reschedule{*day}};
    }

    if (beforeId && *beforeId == draggedId)
        return {Declined{}};
    QStringList ids = maps.tasksOfGroup.value(targetGroupId);
    ids.removeAll(draggedId);
    // A missing or unlisted beforeId appends the row at the end. With ids [a, b, c], dragging b
    // before a gives [b, a, c], and before an unknown id gives [a, c, b].
    const qsizetype at = beforeId ? ids.indexOf(*beforeId) : -1;
    if (at >= 0)
        ids.insert(at, draggedId);
    else
        ids.append(draggedId);
    return {Reorder{targetGroupId, ids}};
}

} // namespace velmo
