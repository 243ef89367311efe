#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <optional>

namespace velmo {

// Paints a row of StatusItemModel as the sheet's caption rows read: the
// item's symbol, its text wrapping in caption style, and "· who" after it
// in a quieter caption. Rows after the first keep a gap above them.
class StatusItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowGap = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of the row at index laid out at width, for a view sized to
    // its rows.
    int rowHeight(const QModelIndex &index, const QFont &base, int width) const;
    // Orange for a stalled item, the accent otherwise.
    static QColor symbolColour(const QModelIndex &index, const QPalette &palette);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Geometry;
    Geometry layout(const QModelIndex &index, const QFont &base, const QRect &rect) const;
    void useBase(const QFont &base) const;

    // The caption fonts of the last base font: every row of a list shares them.
    mutable std::optional<QFont> m_base;
    mutable QFont m_caption;
    mutable QFont m_caption2;
};

} // namespace velmo
