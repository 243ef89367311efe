#pragma once

#include "app_state/tasks/day_subsection.h"
#include "app_state/tasks/task_view_prefs.h"
#include "app_state/tasks/ui_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmo {

// One section of the tasks list. Its id is its identity, unique among the
// sections and days of one drawing: it keys the stored order, the collapse
// state and the drops. Titles need not be unique: in the bucket layout the
// high-priority section "urgent" and the due-today bucket "dueToday" both
// read "Urgent".
struct TaskSection
{
    QString id;
    QString title;
    QList<UITask> tasks;
    bool isToday = false;
    // Only the week view's "thisWeek" and "nextWeek" have days.
    QList<DaySubsection> days;

    bool operator==(const TaskSection &) const = default;

    // The place of a section id: "urgent" and "dueToday" -1, "thisWeek" 0,
    // "overdue" 1, "nextWeek" 2, "future" 3, "low" 99, any other 50.
    static int rank(const QString &id);
    // Stably by rank, so "This Week" comes before "Overdue".
    static QList<TaskSection> sortByRank(QList<TaskSection> sections);
    // The rows of a group in display order: by the manual order stored for
    // the group when there is one (unlisted rows after, by due), else by sort
    // index, then due.
    static QList<UITask> orderTasks(QList<UITask> rows, const QString &groupId);

    // The sections drawn: "urgent" for high priority, then the rows without
    // priority in due-date buckets (view off) or the week view, then "low".
    // Rows of any other priority are not shown. The bucket layout reads the
    // clock itself; the week view uses now.
    static QList<TaskSection> buildAll(const QList<UITask> &rows, const QDateTime &now, TaskViewPrefs::WeekView view,
                                       bool mondayFirst);
    // "Overdue", "This Week · 6/9–6/15" with its days (always present),
    // "Next Week · …" with its days, and "Future", before rank sorting.
    static QList<TaskSection> weekSections(const QList<UITask> &rows, const QDateTime &now,
                                           TaskViewPrefs::WeekView view, bool mondayFirst);
};

size_t qHash(const TaskSection &section, size_t seed = 0);

} // namespace velmo
