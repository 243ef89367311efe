#pragma once

#include <QHash>
#include <QString>

namespace velmo {

// The user's tags for senders, by lower-case sender key, as the settings
// screens keep them under "contact.tags.v1".
inline constexpr auto contactTagsKey = "contact.tags.v1";

// Read afresh on every call; empty when nothing is stored or the stored value
// is not a JSON object of texts (which is left as it is).
QHash<QString, QString> loadContactTags();

} // namespace velmo
