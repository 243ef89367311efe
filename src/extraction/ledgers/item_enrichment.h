#pragma once

#include "records/record_json.h"

#include <QMap>
#include <QString>
#include <QUuid>

namespace velmo {

// The one-line summary and Work or Personal category a review card shows
// for an item, cached per item across launches.
struct ItemEnrichment
{
    QString summary;
    QString category;

    bool operator==(const ItemEnrichment &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("summary", s.summary);
        f("category", s.category);
    }
};

inline size_t qHash(const ItemEnrichment &enrichment, size_t seed = 0)
{
    return hashRecord(enrichment, seed);
}

// What the application state holds to enrich items; it keeps no state.
struct ItemEnricher
{
};

inline constexpr auto enrichmentsStorageKey = "review.enrichments.v1";

// The stored enrichments by item id text (upper case); empty when nothing
// is stored or any entry does not read.
QMap<QString, ItemEnrichment> loadEnrichments();

// Inserts or replaces the item's entry. An unreadable stored map is
// replaced by one holding only this entry.
void saveEnrichments(const QUuid &itemId, const QString &summary, const QString &category);

} // namespace velmo
