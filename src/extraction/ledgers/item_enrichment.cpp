/*
 * Keeps each item's review summary and category as one compact JSON object under a defaults key,
 * keyed by the item's uuid text. Saving reads the whole map back, replaces one entry and writes
 * the whole map again, so each save decodes and encodes every stored entry.
 */
#include "extraction/ledgers/item_enrichment.h"

#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QJsonDocument>

namespace velmo {

namespace {

QString key()
{
    return QString::fromLatin1(enrichmentsStorageKey);
}

} // namespace

QMap<QString, ItemEnrichment> loadEnrichments()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // A stored value of any other kind, including none at all, reads as no enrichments.
    if (defaults.kind(key()) != DefaultsStore::Kind::Data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(key()).toByteArray());
    if (!document.isObject())
        return {};
    QMap<QString, ItemEnrichment> map;
    const record_json::Decoder decoder(DateCoding::referenceSeconds);
    if (decoder.decode(QJsonValue(document.object()), map))
        return {};
    return map;
}

void saveEnrichments(const QUuid &itemId, const QString &summary, const QString &category)
{
    QMap<QString, ItemEnrichment> map = loadEnrichments();
    // An entry already stored under the same id text is replaced, not duplicated.
    map.insert(uuidText(itemId), ItemEnrichment{summary, category});
    const record_json::Encoder encoder(DateCoding::referenceSeconds);
    const QJsonValue object = encoder.encode(map);
    DefaultsStore::standard().setValue(key(), QJsonDocument(object.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace velmo
