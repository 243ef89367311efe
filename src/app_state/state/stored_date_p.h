#pragma once

#include "platform/defaults_store.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// The date the standard defaults hold under key; none when absent or of
// another kind.
inline std::optional<QDateTime> storedDate(const QString &key)
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.kind(key) != DefaultsStore::Kind::Date)
        return std::nullopt;
    return defaults.value(key).toDateTime();
}

} // namespace velmo
