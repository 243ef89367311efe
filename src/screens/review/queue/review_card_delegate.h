#pragma once

#include <QStyledItemDelegate>
#include <QPersistentModelIndex>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmo {

class AppState;
struct PendingItem;

// Paints each review item as a card: the category stripe, the sender line
// with its confidence dot, the reply context, the summary, the labels row
// and the three chips at the trailing edge. It hit-tests the chips (clicks
// and tooltips); the list turns clicks on them into chip clicks. The one
// expanded row is taller by its detail, which the view places over the
// space below the card.
class ReviewCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Chip { accept, dismiss, more };

    explicit ReviewCardDelegate(AppState &state, QObject *parent = nullptr);

    // The expanded row and the height its detail needs at a width.
    void setExpanded(std::optional<QUuid> id, std::function<int(int width)> detailHeight);
    std::optional<QUuid> expanded() const { return m_expanded; }

    // Where the expanded detail goes inside the row's rectangle.
    QRect detailRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect chipRect(const QStyleOptionViewItem &option, const QModelIndex &index, Chip chip) const;
    std::optional<Chip> chipAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;
    static QString chipText(Chip chip);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Tells the view that every row must be measured again.
    void remeasure();

    // Places the expanded detail below the card's own texts.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    struct Geometry;
    Geometry layout(const QStyleOptionViewItem &option, const PendingItem &item) const;
    const PendingItem *itemAt(const QModelIndex &index) const;

    AppState &m_state;
    std::optional<QUuid> m_expanded;
    std::function<int(int)> m_detailHeight;
};

} // namespace velmo
