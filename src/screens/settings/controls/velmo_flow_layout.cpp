/*
 * A QLayout that owns its QLayoutItems in m_items and lays them out in wrapping rows. The geometry
 * sits in two static functions. sizeThatFits measures and placements positions, both working from
 * the ideal sizes that idealSizes gathers from items that are not empty. heightForWidth, sizeHint
 * and setGeometry all feed that list to these functions. Each change to the items or to the
 * spacing calls invalidate, so the parent lays the widget out again.
 */
#include "screens/settings/controls/velmo_flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace velmo {

VelmoFlowLayout::VelmoFlowLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

VelmoFlowLayout::~VelmoFlowLayout()
{
    // Deletes the layout items it owns. A deleted QWidgetItem leaves its widget alive; takeAt
    // returning null out of range ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSize VelmoFlowLayout::sizeThatFits(const QList<QSize> &ideal, std::optional<int> width, int spacing)
{
    // Row heights, one row to begin with even when there are no items.
    QList<int> rowHeights{0};
    bool rowHasItem = false;
    qint64 x = 0;
    for (const QSize &size : ideal) {
        // Wraps only when the row already holds an item, so an item wider than width still sits
        // alone on a row. Example with width 100 and spacing 8, items 60 and 50 wide: after the
        // first, x is 68; 68 + 50 = 118 > 100 opens a second row.
        if (width && x + size.width() > *width && rowHasItem) {
            rowHeights.append(0);
            x = 0;
        }
        rowHeights.last() = qMax(rowHeights.last(), size.height());
        rowHasItem = true;
        x += size.width() + spacing;
    }
    // Starts at minus one spacing so n rows add n - 1 gaps. Rows 20 and 30 high with spacing 8
    // give -8 + 28 + 38 = 58. With no items, the single zero row gives -8 + 8 = 0.
    qint64 height = -spacing;
    for (const int rowHeight : rowHeights)
        height += rowHeight + spacing;
    const qint64 resultWidth = width ? *width : x;
    constexpr qint64 largest = QWIDGETSIZE_MAX;
    // Summed in 64 bits and clamped, so very large hints or many rows cannot overflow int, and a
    // negative total becomes 0.
    return {int(std::clamp<qint64>(resultWidth, 0, largest)), int(std::clamp<qint64>(height, 0, largest))};
}

QList<QRect> VelmoFlowLayout::placements(const QList<QSize> &ideal, const QRect &bounds, int spacing)
{
    QList<QRect> placed;
    placed.reserve(ideal.size());
    const qint64 left = bounds.x();
    const qint64 right = left + bounds.width();
    qint64 x = left;
    qint64 y = bounds.y();
    int rowHeight = 0;
    for (const QSize &size : ideal) {
        // x > left plays the part of rowHasItem in sizeThatFits: the first item of a row never
        // wraps, even when it is wider than bounds.
        if (x + size.width() > right && x > left) {
            x = left;
            // The next row starts below the tallest item of the row just finished.
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        // Each item keeps its ideal size; nothing is stretched or shrunk to fit the bounds.
        placed.append(QRect(QPoint(int(x), int(y)), size));
        x += size.width() + spacing;
        rowHeight = qMax(rowHeight, size.height());
    }
    return placed;
}

void VelmoFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *VelmoFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *VelmoFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void VelmoFlowLayout::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

QList<QSize> VelmoFlowLayout::idealSizes(QList<QLayoutItem *> *shown) const
{
    QList<QSize> sizes;
    for (QLayoutItem *item : m_items) {
        // isEmpty is true for hidden widgets, so they neither take room nor receive a geometry.
        if (item->isEmpty())
            continue;
        sizes.append(item->sizeHint());
        if (shown)
            shown->append(item);
    }
    return sizes;
}

int VelmoFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Margins come off before measuring and are added back after. A width narrower than the
    // margins measures as zero.
    const int inner = qMax(0, width - margins.left() - margins.right());
    return sizeThatFits(idealSizes(), inner, m_spacing).height() + margins.top() + margins.bottom();
}

QSize VelmoFlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return sizeThatFits(idealSizes(), std::nullopt, m_spacing).grownBy(margins);
}

QSize VelmoFlowLayout::minimumSize() const
{
    // The widest item, so a row can always hold one.
    QSize widest;
    for (const QSize &size : idealSizes())
        widest = widest.expandedTo(size);
    return widest.grownBy(contentsMargins());
}

void VelmoFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QList<QLayoutItem *> shown;
    const QList<QSize> sizes = idealSizes(&shown);
    // placed lines up index by index with shown, since both come from the same pass over the
    // non-empty items.
    const QList<QRect> placed = placements(sizes, rect.marginsRemoved(contentsMargins()), m_spacing);
    for (qsizetype index = 0; index < shown.size(); ++index)
        shown[index]->setGeometry(placed[index]);
}

} // namespace velmo
