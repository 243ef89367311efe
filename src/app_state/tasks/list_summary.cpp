/*
 * Summarises task rows into one sidebar entry per list name, counting the rows and keeping the
 * first colour found. The "Velmo" list is placed first when present, and the other names follow in
 * sorted order.
 */
#include "app_state/tasks/list_summary.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

size_t qHash(const ListSummary &summary, size_t seed)
{
    // An absent colour is hashed as a fixed constant in place of a colour's hash.
    return qHashMulti(seed, summary.name, summary.colorHex ? qHash(*summary.colorHex) : size_t(0x9e3779b9),
                      summary.count);
}

QList<ListSummary> listSummaries(const QList<UITask> &rows)
{
    QHash<QString, ListSummary> byName;
    for (const UITask &row : rows) {
        ListSummary &summary = byName[row.listName];
        summary.name = row.listName;
        // Takes the first row that has a colour, so a row without one does not block a later row's
        // colour.
        if (!summary.colorHex)
            summary.colorHex = row.colorHex;
        ++summary.count;
    }
    const QString own = u"Velmo"_s;
    QStringList others;
    for (const QString &name : byName.keys()) {
        if (name != own)
            others.append(name);
    }
    // QString's operator< compares UTF-16 code units, which orders letters
    // the way code points do: "Zebra" before "apple".
    std::sort(others.begin(), others.end());
    QList<ListSummary> result;
    result.reserve(byName.size());
    // "Velmo" is listed only when some row belongs to it.
    if (byName.contains(own))
        result.append(byName.value(own));
    for (const QString &name : std::as_const(others))
        result.append(byName.value(name));
    return result;
}

} // namespace velmo
