#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

namespace velmo {

class DaySubLabel;
struct TaskDisplayRow;
struct UITask;

// Paints the lines of the tasks list: section headers with their chevron,
// day labels, "Nothing due" placeholders and task rows (completion circle,
// badge, title, due line, colour bar, drag handle) on the rounded body of
// their section, with the drop highlight of a hovered group and the gap
// above a hovered row. It hit-tests the completion circle.
class TaskRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Extra space above the row a drag hovers over.
    static constexpr int dropGap = 30;
    // The list's own padding around its lines.
    static constexpr int sideInset = 14;

    explicit TaskRowDelegate(QObject *parent = nullptr);
    ~TaskRowDelegate() override;

    // The sidebar's selection, which decides whether reminders show their list.
    void setSelectedList(const QString &list) { m_selectedList = list; }
    // The hovered group and row, each with how far its highlight or gap has
    // grown (0 to 1), and the ones fading out.
    struct DropLook
    {
        std::optional<QString> day;
        std::optional<QString> fadingDay;
        std::optional<QString> row;
        std::optional<QString> fadingRow;
        qreal progress = 1;
    };
    void setDropLook(const DropLook &look) { m_look = look; }
    const DropLook &dropLook() const { return m_look; }

    // The completion circle of a task row.
    QRect circleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The drag handle at the trailing edge of a task row.
    QRect handleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The "Undo" button of a recently completed row.
    QRect undoRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // What follows the pointer while a row is dragged.
    static QPixmap dragPreview(const UITask &task, const QFont &base, const QPalette &palette, qreal pixelRatio);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    const TaskDisplayRow *rowAt(const QModelIndex &index) const;
    int gapAbove(const TaskDisplayRow &row) const;
    qreal highlightOf(const QString &groupId) const;
    void paintBody(QPainter *painter, const QRect &rect, const TaskDisplayRow &row, const QPalette &palette) const;
    void paintHighlight(QPainter *painter, const QRect &rect, const QString &groupId, const QPalette &palette) const;
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const;
    void paintDayLabel(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const;
    void paintTask(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const;
    void paintCompletedHeader(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const;
    void paintCompleted(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const;

    QString m_selectedList;
    DropLook m_look;
    // One label widget painted for every day row.
    std::unique_ptr<DaySubLabel> m_dayLabel;
};

} // namespace velmo
