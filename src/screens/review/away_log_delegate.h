#pragma once

#include <QStyledItemDelegate>

namespace velmo {

// Paints the entries of AwayLogModel: section headers, explanations and rows
// (name, badge, status chip, lines and the send area). Every text is drawn
// as plain text. A click on an enabled "Send anyway" button emits
// sendRequested; nothing else in a row reacts.
class AwayLogDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the send button of a row is drawn; empty when the row has none.
    QRect sendButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

Q_SIGNALS:
    void sendRequested(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Layout;
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace velmo
