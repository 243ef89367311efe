#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace velmo {

// The confidence an item from a sender must reach, per sender handle, as the
// backend returns them.
using SenderBars = QHash<QString, double>;

// The one empty map used until the bars are loaded, or when they cannot be.
const SenderBars &emptySenderBars();

// The bar of a handle: the handle trimmed of white space and line breaks and
// lowercased is looked up; the map's own keys are used as stored, so a key
// with capitals is never found. None for an absent or blank handle.
std::optional<double> senderBar(const std::optional<QString> &handle, const SenderBars &bars);

} // namespace velmo
