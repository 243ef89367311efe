#pragma once

#include "app_state/tasks/completed_task.h"
#include "screens/common/accessibility/painted_controls.h"

#include <QListView>
#include <QPersistentModelIndex>

#include <functional>
#include <optional>

namespace velmo {

class TaskListModel;
class TaskRowDelegate;

// The tasks list: clicks on a completion circle or a section header, rows
// dragged by their id as plain text, and drops onto rows, day labels,
// placeholders and the five headers that take them. It only reports; the
// screen decides what a click or a drop does. A screen reader finds each
// row's completion circle, drag handle and "Undo" as parts of the row.
class TaskListView : public QListView, public PaintedControls
{
    Q_OBJECT
public:
    // What a drag hovers over: a task row (its task id) or a group (its id).
    struct DropTarget
    {
        std::optional<QString> rowId;
        QString groupId;
        bool operator==(const DropTarget &) const = default;
    };
    // Given the dropped text, the target group and the target row; answers
    // whether the drop is taken.
    using DropHandler = std::function<bool(const QString &text, const QString &groupId,
                                           const std::optional<QString> &rowId)>;

    explicit TaskListView(QWidget *parent = nullptr);

    TaskListModel *taskModel() const;
    TaskRowDelegate *rowDelegate() const;
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    // The drop target at a point of the viewport, if any.
    std::optional<DropTarget> dropTargetAt(const QPoint &pos) const;
    // The completion circle of a row and the "Undo" of a completed row, in
    // viewport coordinates.
    QRect circleRect(const QModelIndex &index) const;
    QRect undoRect(const QModelIndex &index) const;

    QList<PaintedControl> paintedControls(const QModelIndex &index) const override;
    void pressPaintedControl(const QModelIndex &index, int control) override;

signals:
    void circleClicked(const QString &taskId);
    void headerClicked(const QString &sectionId, bool collapsed);
    void completedHeaderClicked();
    void undoClicked(const velmo::CompletedTask &completed);
    // A drag entered or left a target.
    void dropTargetEntered(const velmo::TaskListView::DropTarget &target);
    void dropTargetLeft(const velmo::TaskListView::DropTarget &target);
    void fontChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStyleOptionViewItem optionFor(const QModelIndex &index) const;
    void moveHover(const std::optional<DropTarget> &target);

    DropHandler m_dropHandler;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_pressedButton = false;
    std::optional<DropTarget> m_hover;
};

} // namespace velmo

Q_DECLARE_METATYPE(velmo::TaskListView::DropTarget)
