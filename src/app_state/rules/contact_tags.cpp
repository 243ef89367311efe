/*
 * Reads the sender-to-tag map from the standard defaults, where it is stored as JSON bytes of a
 * single object.
 */
#include "app_state/rules/contact_tags.h"

#include "platform/defaults_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmo {

QHash<QString, QString> loadContactTags()
{
    const QString key = QLatin1String(contactTagsKey);
    const DefaultsStore &defaults = DefaultsStore::standard();
    // A value of any other kind, or none at all, gives an empty map.
    if (defaults.kind(key) != DefaultsStore::Kind::Data)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(key).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    QHash<QString, QString> tags;
    tags.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One non-text value discards the whole map rather than keeping the valid entries.
        if (!it->isString())
            return {};
        tags.insert(it.key(), it->toString());
    }
    return tags;
}

} // namespace velmo
