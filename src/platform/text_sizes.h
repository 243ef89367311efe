#pragma once

#include <QFont>
#include <QList>

#include <optional>

namespace velmo {

// The desktop's text sizes as one ordered list, smallest first. Linux keeps
// no such list, so these twelve point sizes are the program's own: seven
// ordinary sizes, the usual desktop default the fourth, then five large ones
// for accessibility.
class TextSizes
{
public:
    static const QList<qreal> &desktop();
    // Where the desktop's font stands in the list: the entry nearest its
    // point size, the first of two equally near. None for a font sized in
    // pixels, which has no place in a list of points.
    static std::optional<qreal> nearest(const QFont &font, const QList<qreal> &sizes = desktop());
};

} // namespace velmo
