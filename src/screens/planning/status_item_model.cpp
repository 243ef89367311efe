/*
 * Turns a flat list of StatusItem values into list rows. Custom roles give the delegate each
 * item's text, person, symbol name and stalled flag, and setItems swaps the whole list inside one
 * model reset.
 */
#include "screens/planning/status_item_model.h"

using namespace Qt::StringLiterals;

namespace velmo {

void StatusItemModel::setItems(const QList<StatusItem> &items)
{
    // The reset signals tell views to drop every row; StatusItemList also clears its cached
    // heights on it.
    beginResetModel();
    m_items = items;
    endResetModel();
}

int StatusItemModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant StatusItemModel::data(const QModelIndex &index, int role) const
{
    // An invalid index, or one with a parent, gets an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StatusItem &item = m_items.at(index.row());
    const bool hasWho = item.who && !item.who->isEmpty();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // "text · who" when there is a non-empty person, otherwise the text alone.
        return hasWho ? item.text + u" \u00B7 "_s + *item.who : item.text;
    case TextRole: return item.text;
    case WhoRole: return hasWho ? *item.who : QString();
    case SymbolRole: return symbolFor(item);
    case StalledRole: return item.stalled;
    default: return {};
    }
}

QHash<int, QByteArray> StatusItemModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(TextRole, "text");
    names.insert(WhoRole, "who");
    names.insert(SymbolRole, "symbol");
    names.insert(StalledRole, "stalled");
    return names;
}

QString StatusItemModel::symbolFor(const StatusItem &item)
{
    // Only delegations get their own symbol; tasks, waiting-ons and commitments all show the
    // checklist.
    return item.kind == StatusItem::Kind::delegation ? u"arrow.turn.up.right"_s : u"checklist"_s;
}

} // namespace velmo
