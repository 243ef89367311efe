#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

namespace velmo {

// An opaque colour from "#RRGGBB" or "RRGGBB" (either letter case), with
// spaces and tabs around it ignored. Anything else gives no colour.
std::optional<QColor> colorFromHex(QStringView text);

} // namespace velmo
