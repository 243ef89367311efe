#pragma once

#include "screens/planning/status_item.h"

#include <QAbstractListModel>

namespace velmo {

// The open items an answer was drawn from, one row each. The display text
// is "text · who", what a screen reader reads; the delegate paints from the
// other roles.
class StatusItemModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        WhoRole,
        SymbolRole,
        StalledRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row at once.
    void setItems(const QList<StatusItem> &items);
    const QList<StatusItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "arrow.turn.up.right" for a delegation, "checklist" otherwise.
    static QString symbolFor(const StatusItem &item);

private:
    QList<StatusItem> m_items;
};

} // namespace velmo
