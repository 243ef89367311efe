#pragma once

#include "app_state/tasks/completed_task.h"
#include "app_state/tasks/task_section.h"
#include "app_state/tasks/ui_task.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace velmo {

// One line of the tasks list: a section header, a day's label, a day's
// "Nothing due" placeholder, a task row, or the recently completed block's
// header and rows.
struct TaskDisplayRow
{
    enum class Kind { header, dayLabel, nothingDue, task, completedHeader, completed };

    Kind kind = Kind::task;
    // The section id of a header; the day id of a day label or placeholder;
    // the group (day or section) a task row belongs to.
    QString groupId;
    // Header: the section's title and its number of rows.
    QString title;
    qsizetype count = 0;
    bool isToday = false;
    bool collapsed = false;
    // Day labels: the day as the model built it.
    DaySubsection day;
    // Task rows: the task and its 0-based place in its group (or block).
    UITask task;
    int position = 0;
    // Completed rows: the completion.
    CompletedTask completed;
    // The first and last line of a section's rounded body.
    bool bodyTop = false;
    bool bodyBottom = false;

    bool operator==(const TaskDisplayRow &) const = default;

    // The lines of the sections as drawn: each header, and below a header
    // that is not collapsed its days (label, then rows or the placeholder)
    // or its rows. Collapse flags are read from the stored choices.
    static QList<TaskDisplayRow> fromSections(const QList<TaskSection> &sections);
    // The recently completed block: its header (counting every entry) and,
    // while expanded, one row per entry. Nothing for no entries.
    static QList<TaskDisplayRow> fromCompleted(const QList<CompletedTask> &completed, bool expanded);
};

// The flat list model the tasks list draws. Rows are replaced whole; the
// view keeps no item state across a rebuild.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, GroupRole, TaskIdRole };

    explicit TaskListModel(QObject *parent = nullptr);

    void setRows(QList<TaskDisplayRow> rows);
    const QList<TaskDisplayRow> &rows() const { return m_rows; }
    const TaskDisplayRow &row(int index) const { return m_rows.at(index); }
    // The row of a task id, or -1.
    int rowOfTask(const QString &taskId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<TaskDisplayRow> m_rows;
};

} // namespace velmo
