#pragma once

#include "records/review/pending_item.h"

#include <QAbstractListModel>
#include <QList>

namespace velmo {

// The review queue's rows, one pending item each, in the state's order.
// A new list is applied as removals, moves and inserts by item id, never as
// a reset, so the view keeps its selection of the rows that stay.
class ReviewQueueModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ReviewQueueModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<PendingItem> &items() const { return m_items; }
    const PendingItem &item(int row) const { return m_items.at(row); }
    // The row of the item with this id, or -1.
    int rowOf(const QUuid &id) const;
    void setItems(const QList<PendingItem> &items);

private:
    QList<PendingItem> m_items;
};

} // namespace velmo
