/*
 * Keeps three things in the standard DefaultsStore under versioned keys: the calendar screen's
 * show or hide choices per calendar, the user's calendar order, and whether the panel is visible.
 * Each read goes back to the store and checks the stored type, so a value of the wrong shape reads
 * as nothing stored rather than failing. Saving a choice reads the whole selection, changes one
 * entry and writes the map back. The order is a flat list of ids. orderCalendars ranks by it, and
 * mergeCalendarOrder splices one group's new order into it before saveCalendarOrder stores it.
 */
#include "mac/calendar/calendar_preferences.h"

#include "platform/defaults_store.h"

#include <algorithm>

namespace velmo {

namespace {

constexpr auto selectionKey = "calendar.selection.v1";
constexpr auto orderKey = "calendar.order.v1";
constexpr auto panelVisibleKey = "calendar.panel.visible.v1";

// The stored order, or empty when it is not an array of texts.
QStringList storedOrder()
{
    // Both a QStringList and a QVariantList of strings are accepted. One item that is not a string
    // discards the whole order, so orderCalendars then keeps the given order.
    const QVariant value = DefaultsStore::standard().value(QLatin1String(orderKey));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList order;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        order.append(item.toString());
    }
    return order;
}

// The kind is chosen by reminders: false keeps event calendars, true keeps reminder lists; entries
// of the other kind are skipped before any choice is read.
QSet<QString> enabledIDs(const QList<EventKitService::CalInfo> &calendars, bool reminders)
{
    QSet<QString> ids;
    for (const EventKitService::CalInfo &info : calendars) {
        if (info.isReminders != reminders)
            continue;
        // Read per entry, so a choice stored meanwhile counts at once.
        const QHash<QString, bool> selection = loadCalendarSelection();
        if (selection.value(info.id, info.defaultOn))
            ids.insert(info.id);
    }
    return ids;
}

} // namespace

// Anything other than a map gives an empty selection, so every calendar falls back to its
// defaultOn.
QHash<QString, bool> loadCalendarSelection()
{
    const QVariant value = DefaultsStore::standard().value(QLatin1String(selectionKey));
    QHash<QString, bool> selection;
    if (value.typeId() != QMetaType::QVariantMap)
        return selection;
    const QVariantMap stored = value.toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Entries whose value is not a Bool are dropped here, and so they also vanish from the
        // store at the next save, which writes back only what this returns.
        if (it.value().typeId() == QMetaType::Bool)
            selection.insert(it.key(), it.value().toBool());
    }
    return selection;
}

void saveCalendarSelection(const QString &id, bool shown)
{
    QHash<QString, bool> selection = loadCalendarSelection();
    selection.insert(id, shown);
    // Written as a QVariantMap, the one shape loadCalendarSelection accepts when reading it back.
    QVariantMap stored;
    for (auto it = selection.cbegin(); it != selection.cend(); ++it)
        stored.insert(it.key(), it.value());
    DefaultsStore::standard().setValue(QLatin1String(selectionKey), stored);
}

QSet<QString> enabledEventCalendarIDs(const QList<EventKitService::CalInfo> &calendars)
{
    return enabledIDs(calendars, false);
}

QSet<QString> enabledReminderListIDs(const QList<EventKitService::CalInfo> &calendars)
{
    return enabledIDs(calendars, true);
}

QList<EventKitService::CalInfo> orderCalendars(const QList<EventKitService::CalInfo> &calendars)
{
    const QStringList order = storedOrder();
    if (order.isEmpty())
        return calendars;
    // Walked backwards so that an id stored twice keeps its first position.
    QHash<QString, qsizetype> position;
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        position.insert(order.at(i), i);

    QList<std::pair<qsizetype, EventKitService::CalInfo>> ranked;
    ranked.reserve(calendars.size());
    for (qsizetype i = 0; i < calendars.size(); ++i)
        ranked.append({position.value(calendars.at(i).id, 10000 + i), calendars.at(i)});
    // Stable, so two calendars with the same id, which share a rank, keep their input order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    QList<EventKitService::CalInfo> result;
    result.reserve(ranked.size());
    for (const auto &entry : std::as_const(ranked))
        result.append(entry.second);
    return result;
}

void saveCalendarOrder(const QStringList &ids)
{
    // Saved exactly as given, duplicates included; storedOrder reads it back as a QStringList.
    DefaultsStore::standard().setValue(QLatin1String(orderKey), ids);
}

QStringList mergeCalendarOrder(const QStringList &whole, const QStringList &sectionOrder)
{
    // Each slot of whole that holds a section id takes the section's next id in turn, so the
    // section's ids trade places only among the slots they already held. A slot reached after the
    // section's ids are used up keeps its own id.
    const QSet<QString> inSection(sectionOrder.cbegin(), sectionOrder.cend());
    QStringList merged;
    merged.reserve(whole.size());
    qsizetype next = 0;
    for (const QString &id : whole) {
        if (next < sectionOrder.size() && inSection.contains(id))
            merged.append(sectionOrder.at(next++));
        else
            merged.append(id);
    }
    return merged;
}

bool loadCalendarPanelVisible()
{
    const QVariant value = DefaultsStore::standard().value(QLatin1String(panelVisibleKey));
    // A missing value or a non-Boolean one reads as hidden.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void saveCalendarPanelVisible(bool visible)
{
    // Stored as a Bool, the only type loadCalendarPanelVisible accepts.
    DefaultsStore::standard().setValue(QLatin1String(panelVisibleKey), visible);
}

} // namespace velmo
