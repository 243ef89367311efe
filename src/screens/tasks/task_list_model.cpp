/*
 * Turns task sections and the recently completed block into the flat run of lines the tasks list
 * draws, and serves those lines through a read-only list model. The two static builders each
 * return rows tagged with a kind, a group id and, for task and completed rows, a 0-based position.
 * The view and delegate read these rows directly or through the custom roles. setRows swaps in a
 * whole list inside a model reset, so nothing carries over between builds. Section collapse is
 * read from the stored preferences when the rows are built, so a change in collapse state shows
 * only after the rows are built again.
 */
#include "screens/tasks/task_list_model.h"

#include "app_state/tasks/task_view_prefs.h"

namespace velmo {

namespace {

// Marks the first and last line of a body that was just appended. first is the index just past the
// header; if nothing came after it (first equals the size), no flag is set. The body's last line
// is the list's last row because the body was appended just before this call. For example, with a
// header at 0 and rows 1 to 3, row 1 gets bodyTop and row 3 gets bodyBottom; a body of one line
// gets both flags.
void markBody(QList<TaskDisplayRow> &rows, qsizetype first)
{
    if (first >= rows.size())
        return;
    rows[first].bodyTop = true;
    rows.last().bodyBottom = true;
}

// position is the row's index within its day or section, not its index in the flat list.
TaskDisplayRow taskRow(const UITask &task, const QString &group, int position)
{
    TaskDisplayRow row;
    row.kind = TaskDisplayRow::Kind::task;
    row.groupId = group;
    row.task = task;
    row.position = position;
    return row;
}

} // namespace

QList<TaskDisplayRow> TaskDisplayRow::fromSections(const QList<TaskSection> &sections)
{
    QList<TaskDisplayRow> rows;
    for (const TaskSection &section : sections) {
        TaskDisplayRow header;
        header.kind = Kind::header;
        header.groupId = section.id;
        header.title = section.title;
        header.count = section.tasks.size();
        header.isToday = section.isToday;
        // A collapsed section adds only its header, whose count still covers all of the section's
        // tasks.
        header.collapsed = isTaskSectionCollapsed(section.id);
        rows.append(header);
        if (header.collapsed)
            continue;
        // Taken after the header is appended, so the body starts on the line below it.
        const qsizetype first = rows.size();
        if (!section.days.isEmpty()) {
            for (const DaySubsection &day : section.days) {
                TaskDisplayRow label;
                label.kind = Kind::dayLabel;
                label.groupId = day.id;
                label.title = day.title;
                label.count = day.tasks.size();
                label.isToday = day.isToday;
                label.day = day;
                rows.append(label);
                // An empty day keeps its label and gets a "Nothing due" line, which the view still
                // treats as a drop target for that day.
                if (day.tasks.isEmpty()) {
                    TaskDisplayRow placeholder;
                    placeholder.kind = Kind::nothingDue;
                    placeholder.groupId = day.id;
                    rows.append(placeholder);
                }
                for (int i = 0; i < day.tasks.size(); ++i)
                    rows.append(taskRow(day.tasks.at(i), day.id, i));
            }
        } else {
            // Sections without days list their tasks directly, grouped under the section id.
            for (int i = 0; i < section.tasks.size(); ++i)
                rows.append(taskRow(section.tasks.at(i), section.id, i));
        }
        markBody(rows, first);
    }
    return rows;
}

QList<TaskDisplayRow> TaskDisplayRow::fromCompleted(const QList<CompletedTask> &completed, bool expanded)
{
    QList<TaskDisplayRow> rows;
    // No completions give no rows at all, not even a header.
    if (completed.isEmpty())
        return rows;
    TaskDisplayRow header;
    header.kind = Kind::completedHeader;
    header.title = QStringLiteral("Recently Completed");
    header.count = completed.size();
    header.collapsed = !expanded;
    rows.append(header);
    if (!expanded)
        return rows;
    for (int i = 0; i < completed.size(); ++i) {
        TaskDisplayRow row;
        row.kind = Kind::completed;
        row.completed = completed.at(i);
        row.position = i;
        rows.append(row);
    }
    // The header is always row 0 of this block's own list, so the body starts at 1.
    markBody(rows, 1);
    return rows;
}

TaskListModel::TaskListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TaskListModel::setRows(QList<TaskDisplayRow> rows)
{
    // Because this is a full reset, persistent indexes into the old rows, such as the view's
    // pressed row, become invalid.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TaskListModel::rowOfTask(const QString &taskId) const
{
    // This is a linear scan that matches task rows only and returns the first hit.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == TaskDisplayRow::Kind::task && m_rows.at(i).task.id == taskId)
            return i;
    }
    return -1;
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TaskDisplayRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (row.kind) {
        case TaskDisplayRow::Kind::task:
            return row.task.title;
        case TaskDisplayRow::Kind::nothingDue:
            return QStringLiteral("Nothing due");
        case TaskDisplayRow::Kind::completed:
            return row.completed.title;
        default:
            return row.title;
        }
    case KindRole:
        return int(row.kind);
    case GroupRole:
        return row.groupId;
    case TaskIdRole:
        // Rows that are not tasks return an empty variant, so callers can tell task rows apart.
        return row.kind == TaskDisplayRow::Kind::task ? QVariant(row.task.id) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    // Nothing is selected or edited: rows act through their own parts.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace velmo
