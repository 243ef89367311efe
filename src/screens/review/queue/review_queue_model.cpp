/*
 * Keeps the review queue's pending items as a flat list model and brings it to a new list by item
 * id, using row removals, moves, inserts and in-place updates rather than a reset. setItems first
 * drops the rows whose ids are missing from the new list. It then walks the new order once,
 * calling rowOf to find rows that must move up. data answers IdRole with the item's id, and both
 * display and accessible text with its source label.
 */
#include "screens/review/queue/review_queue_model.h"

#include <QSet>

namespace velmo {

ReviewQueueModel::ReviewQueueModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ReviewQueueModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ReviewQueueModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end give an empty variant instead of failing.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const PendingItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole: return item.id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.sourceLabel();
    default: return {};
    }
}

int ReviewQueueModel::rowOf(const QUuid &id) const
{
    // Linear search. setItems calls it once for each row that is out of place, so a full reorder
    // costs quadratic time.
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).id == id)
            return row;
    }
    return -1;
}

void ReviewQueueModel::setItems(const QList<PendingItem> &items)
{
    QSet<QUuid> wanted;
    for (const PendingItem &item : items)
        wanted.insert(item.id);

    // Rows that went, from the bottom so the rows above keep their numbers.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_items.at(row).id))
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }

    // Then walk the new order: keep, move up or insert each row in turn.
    for (int row = 0; row < items.size(); ++row) {
        const PendingItem &item = items.at(row);
        // Once the removals are done, rows before this one already match items[0..row). So the
        // item is either here, further down, or new. Example: old [A,B,C] and new [C,A]. B is
        // removed, leaving [A,C]. Row 0 wants C, which is found at 1 and moved up. Row 1 then
        // matches A.
        if (row < m_items.size() && m_items.at(row).id == item.id) {
            // A kept row signals dataChanged only when its contents differ.
            if (m_items.at(row) != item) {
                m_items[row] = item;
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        const int from = rowOf(item.id);
        // Settled rows lie above `row`, so a usable match is always below it. -1 means the item is
        // new. A repeated id in items finds its earlier, settled row, so it is inserted again as a
        // second row.
        if (from > row) {
            // When moving up within one parent, the destination is the row the item will occupy,
            // and from > row keeps the move valid.
            beginMoveRows({}, from, from, {}, row);
            m_items.move(from, row);
            endMoveRows();
            if (m_items.at(row) != item) {
                m_items[row] = item;
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_items.insert(row, item);
        endInsertRows();
    }
}

} // namespace velmo
