#pragma once

#include "screens/common/accessibility/painted_controls.h"
#include "screens/review/queue/review_card_delegate.h"

#include <QListView>
#include <QPersistentModelIndex>

#include <optional>

namespace velmo {

// The review queue's list: extended selection, one card per row. It leaves
// the screen's keys (Space, C, E, Return, Escape) to the screen's shortcuts
// instead of using them for selection or type-ahead search, turns clicks on
// a card's chips into chip clicks that leave the selection alone, and
// re-measures its rows when its font changes. A screen reader finds each
// card's chips as buttons of its row.
class ReviewQueueList : public QListView, public PaintedControls
{
    Q_OBJECT
public:
    explicit ReviewQueueList(QWidget *parent = nullptr);

    static bool isScreenKey(const QKeyEvent *event);

    ReviewCardDelegate *cardDelegate() const;
    // The chip's rectangle in viewport coordinates.
    QRect chipRect(const QModelIndex &index, ReviewCardDelegate::Chip chip) const;

    QList<PaintedControl> paintedControls(const QModelIndex &index) const override;
    void pressPaintedControl(const QModelIndex &index, int control) override;

signals:
    void fontChanged();
    void chipClicked(const QModelIndex &index, velmo::ReviewCardDelegate::Chip chip);
    void cardDoubleClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::optional<ReviewCardDelegate::Chip> chipAt(const QPoint &pos, QModelIndex *index) const;

    // The chip under the press, so only a press and release on it clicks.
    std::optional<std::pair<QPersistentModelIndex, ReviewCardDelegate::Chip>> m_pressed;
};

} // namespace velmo
