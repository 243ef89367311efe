/*
 * A QListView over TaskListModel that handles its own presses, drags and drops. Rows are never
 * selected. A click on a row's circle or undo button is found by hit-testing the rectangles the
 * delegate reports. A left-drag of a task row starts a QDrag whose text is the task id.
 * mousePressEvent records the press state, which mouseMoveEvent or mouseReleaseEvent then use up.
 * During a drag, dropTargetAt maps the pointer to a row and group, and moveHover emits entered and
 * left signals when the target changes. dropEvent passes the text and target to m_dropHandler,
 * which decides whether the drop is taken. paintedControls and pressPaintedControl list a row's
 * buttons and press them through the same signals a click would emit.
 */
#include "screens/tasks/task_list_view_p.h"

#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_row_delegate.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Only these section headers take a drop; any other header id gives no target.
bool takesHeaderDrops(const QString &sectionId)
{
    return sectionId == u"urgent"_s || sectionId == u"dueToday"_s || sectionId == u"low"_s
           || sectionId == u"future"_s || sectionId == u"nextWeek"_s;
}

} // namespace

TaskListView::TaskListView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(u"taskList"_s);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt's drop indicator is off; hover feedback goes out through dropTargetEntered and
    // dropTargetLeft instead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAutoFillBackground(false);
    setMouseTracking(true);
    PaintedControls::installAccessibility();
}

TaskListModel *TaskListView::taskModel() const
{
    return qobject_cast<TaskListModel *>(model());
}

TaskRowDelegate *TaskListView::rowDelegate() const
{
    return qobject_cast<TaskRowDelegate *>(itemDelegate());
}

// Builds the option the view paints with, so the delegate's rectangles match what is on screen.
QStyleOptionViewItem TaskListView::optionFor(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    return option;
}

QRect TaskListView::circleRect(const QModelIndex &index) const
{
    TaskRowDelegate *delegate = rowDelegate();
    return delegate && index.isValid() ? delegate->circleRect(optionFor(index), index) : QRect();
}

QRect TaskListView::undoRect(const QModelIndex &index) const
{
    TaskRowDelegate *delegate = rowDelegate();
    return delegate && index.isValid() ? delegate->undoRect(optionFor(index), index) : QRect();
}

QList<PaintedControl> TaskListView::paintedControls(const QModelIndex &index) const
{
    TaskListModel *rows = taskModel();
    TaskRowDelegate *delegate = rowDelegate();
    if (!rows || !delegate || !index.isValid())
        return {};
    const TaskDisplayRow &row = rows->row(index.row());
    // Complete is control 0 for task rows and Undo is control 0 for completed rows;
    // pressPaintedControl acts only on index 0.
    if (row.kind == TaskDisplayRow::Kind::task)
        return {{u"Complete"_s, u"Mark done"_s, circleRect(index)},
                {u"Reorder"_s, u"Drag to reorder or move"_s, delegate->handleRect(optionFor(index), index), false}};
    if (row.kind == TaskDisplayRow::Kind::completed)
        return {{u"Undo"_s, {}, undoRect(index)}};
    return {};
}

void TaskListView::pressPaintedControl(const QModelIndex &index, int control)
{
    TaskListModel *rows = taskModel();
    // Any control other than 0, such as Reorder, does nothing when pressed.
    if (!rows || !index.isValid() || control != 0)
        return;
    const TaskDisplayRow &row = rows->row(index.row());
    if (row.kind == TaskDisplayRow::Kind::task)
        emit circleClicked(row.task.id);
    else if (row.kind == TaskDisplayRow::Kind::completed)
        emit undoClicked(row.completed);
}

// Task rows give their id and group. Day labels and "Nothing due" lines give their day only.
// Headers count only if takesHeaderDrops accepts them, and the completed block never does.
std::optional<TaskListView::DropTarget> TaskListView::dropTargetAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    TaskListModel *rows = taskModel();
    if (!index.isValid() || !rows)
        return std::nullopt;
    const TaskDisplayRow &row = rows->row(index.row());
    switch (row.kind) {
    case TaskDisplayRow::Kind::task:
        return DropTarget{row.task.id, row.groupId};
    case TaskDisplayRow::Kind::dayLabel:
    case TaskDisplayRow::Kind::nothingDue:
        return DropTarget{std::nullopt, row.groupId};
    case TaskDisplayRow::Kind::header:
        if (takesHeaderDrops(row.groupId))
            return DropTarget{std::nullopt, row.groupId};
        return std::nullopt;
    case TaskDisplayRow::Kind::completedHeader:
    case TaskDisplayRow::Kind::completed:
        return std::nullopt;
    }
    return std::nullopt;
}

void TaskListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Only left presses are remembered, so other buttons neither drag nor click. The index is
    // persistent, so a model reset between press and release invalidates it instead of pointing at
    // another row.
    m_pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
    m_pressPos = pos;
    // A press on the circle or undo button never starts a drag.
    m_pressedButton = m_pressed.isValid() && (circleRect(index).contains(pos) || undoRect(index).contains(pos));
    // Rows are never selected or made current.
    event->accept();
}

void TaskListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press of its own.
    mousePressEvent(event);
}

void TaskListView::mouseMoveEvent(QMouseEvent *event)
{
    TaskListModel *rows = taskModel();
    if (!m_pressed.isValid() || m_pressedButton || !rows || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        event->accept();
        return;
    }
    // The row is copied because drag->exec below runs its own event loop, during which the rows
    // may be replaced. Clearing m_pressed keeps the release after the drag from counting as a
    // click.
    const TaskDisplayRow row = rows->row(m_pressed.row());
    m_pressed = QPersistentModelIndex();
    if (row.kind != TaskDisplayRow::Kind::task)
        return;
    auto *drag = new QDrag(this);
    auto *payload = new QMimeData;
    payload->setText(row.task.id);
    drag->setMimeData(payload);
    const QPixmap preview = TaskRowDelegate::dragPreview(row.task, font(), palette(), devicePixelRatioF());
    drag->setPixmap(preview);
    // The hot spot sits 24 pixels in, at the preview's vertical centre in logical pixels; an
    // 88-pixel preview at ratio 2 gives 88 / 2 / 2 = 22.
    drag->setHotSpot(QPoint(24, int(preview.height() / preview.devicePixelRatio() / 2)));
    drag->exec(Qt::MoveAction);
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The press state is cleared before any early return, so no stale press carries into the next
    // gesture.
    const QPersistentModelIndex pressed = std::exchange(m_pressed, QPersistentModelIndex());
    const bool onButton = std::exchange(m_pressedButton, false);
    const QPoint pos = event->position().toPoint();
    event->accept();
    TaskListModel *rows = taskModel();
    // The release must be a left release on the pressed row, so moving off the row before letting
    // go cancels the click.
    if (!rows || !pressed.isValid() || event->button() != Qt::LeftButton || indexAt(pos) != pressed)
        return;
    const TaskDisplayRow &row = rows->row(pressed.row());
    // The press must have been on a button and the release must land in that same button's
    // rectangle; a release elsewhere on the row does nothing.
    if (onButton && circleRect(pressed).contains(pos))
        emit circleClicked(row.task.id);
    else if (onButton && undoRect(pressed).contains(pos))
        emit undoClicked(row.completed);
    else if (row.kind == TaskDisplayRow::Kind::header)
        emit headerClicked(row.groupId, row.collapsed);
    else if (row.kind == TaskDisplayRow::Kind::completedHeader)
        emit completedHeaderClicked();
}

void TaskListView::moveHover(const std::optional<DropTarget> &target)
{
    // Nothing is emitted while the target stays the same. On a change, the new target's entered
    // signal goes out before the old one's left signal.
    if (target == m_hover)
        return;
    const std::optional<DropTarget> old = std::exchange(m_hover, target);
    if (target)
        emit dropTargetEntered(*target);
    if (old)
        emit dropTargetLeft(*old);
}

void TaskListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Anything may come over the list; the drop decides what it takes.
    event->acceptProposedAction();
    // The enter is always accepted so move events keep arriving; whether the drop is allowed is
    // decided per move.
    moveHover(dropTargetAt(event->position().toPoint()));
}

void TaskListView::dragMoveEvent(QDragMoveEvent *event)
{
    const std::optional<DropTarget> target = dropTargetAt(event->position().toPoint());
    moveHover(target);
    if (target)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TaskListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    moveHover(std::nullopt);
    event->accept();
}

void TaskListView::dropEvent(QDropEvent *event)
{
    const std::optional<DropTarget> target = dropTargetAt(event->position().toPoint());
    // The hover is cleared before the handler runs, so the highlight ends whether or not the drop
    // is taken.
    if (const std::optional<DropTarget> old = std::exchange(m_hover, std::nullopt))
        emit dropTargetLeft(*old);
    const QString text = event->mimeData() && event->mimeData()->hasText() ? event->mimeData()->text() : QString();
    // With no target or no handler, the drop is ignored; missing or non-text data reaches the
    // handler as empty text.
    const bool taken = target && m_dropHandler && m_dropHandler(text, target->groupId, target->rowId);
    if (taken) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TaskListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // Emitted after the base handling, so listeners see the new font already applied.
    if (event->type() == QEvent::FontChange)
        emit fontChanged();
}

} // namespace velmo
