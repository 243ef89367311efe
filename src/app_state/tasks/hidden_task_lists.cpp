/*
 * Keeps the set of hidden task list names in the standard user defaults under tasks.hiddenLists,
 * and filters task rows by it. The set is read afresh on every call, and each change rewrites the
 * whole stored list.
 */
#include "app_state/tasks/hidden_task_lists.h"

#include "app_state/logging_p.h"
#include "app_state/state/stored_text_list_p.h"
#include "platform/defaults_store.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

const QString hiddenListsKey = u"tasks.hiddenLists"_s;

// A value of another kind counts as no hidden list.
QSet<QString> storedHiddenLists()
{
    // A stored value that is not a list of texts is logged and treated as empty, while a missing
    // key is empty without a log. The next setTaskListHidden overwrites either.
    const std::optional<QStringList> names = storedTextList(hiddenListsKey);
    if (!names) {
        if (DefaultsStore::standard().contains(hiddenListsKey))
            qCDebug(lcAppState) << "ignoring a hidden-lists value that is not a list of names";
        return {};
    }
    return QSet<QString>(names->cbegin(), names->cend());
}

} // namespace

QSet<QString> hiddenTaskLists()
{
    return storedHiddenLists();
}

QList<UITask> visibleTasks(const QList<UITask> &rows)
{
    const QSet<QString> hidden = storedHiddenLists();
    // With nothing hidden, the rows come back unchanged.
    if (hidden.isEmpty())
        return rows;
    QList<UITask> visible;
    visible.reserve(rows.size());
    for (const UITask &row : rows) {
        if (!hidden.contains(row.listName))
            visible.append(row);
    }
    return visible;
}

void setTaskListHidden(const QString &listName, bool hidden)
{
    QSet<QString> names = storedHiddenLists();
    // Going through a set means hiding a list twice, or showing one that is not hidden, stores the
    // same list as before.
    if (hidden)
        names.insert(listName);
    else
        names.remove(listName);
    QStringList stored(names.cbegin(), names.cend());
    // Sorted so the file does not change with the set's hashing.
    stored.sort();
    DefaultsStore::standard().setValue(hiddenListsKey, stored);
}

} // namespace velmo
