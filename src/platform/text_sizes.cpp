/*
 * Holds the fixed list of desktop point sizes and finds which entry a font's size lies nearest.
 */
#include "platform/text_sizes.h"

#include <cmath>

namespace velmo {

const QList<qreal> &TextSizes::desktop()
{
    static const QList<qreal> sizes{8, 8.5, 9, 10, 11, 12, 13.5, 16, 19, 23, 27, 31};
    return sizes;
}

std::optional<qreal> TextSizes::nearest(const QFont &font, const QList<qreal> &sizes)
{
    const qreal points = font.pointSizeF();
    // QFont reports -1 here for a font sized in pixels, so such a font gives none.
    if (points <= 0 || sizes.isEmpty())
        return std::nullopt;
    qreal best = sizes.first();
    for (const qreal size : sizes) {
        // Strict less-than keeps the earlier of two equally near entries: 8.25 points gives 8, not
        // 8.5.
        if (std::abs(size - points) < std::abs(best - points))
            best = size;
    }
    return best;
}

} // namespace velmo
