#pragma once

#include "platform/defaults_store.h"

#include <QStringList>
#include <QVariant>

#include <optional>

namespace velmo {

// The list of texts stored under key in the standard user defaults; none when
// the key is missing or holds anything else (a text, a list with a number).
inline std::optional<QStringList> storedTextList(const QString &key)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    switch (defaults.kind(key)) {
    case DefaultsStore::Kind::StringList:
        return defaults.value(key).toStringList();
    case DefaultsStore::Kind::List: {
        QStringList texts;
        for (const QVariant &entry : defaults.value(key).toList()) {
            if (entry.typeId() != QMetaType::QString)
                return std::nullopt;
            texts.append(entry.toString());
        }
        return texts;
    }
    default:
        return std::nullopt;
    }
}

} // namespace velmo
