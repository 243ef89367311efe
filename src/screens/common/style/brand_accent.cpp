/*
 * Derives darkness and the brand accent from a palette's active window colour, and scales a
 * colour's alpha.
 */
#include "screens/common/style/brand_accent.h"

namespace velmo {

bool isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so anything below the midpoint counts as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor brandAccent(const QPalette &palette)
{
    return isDarkPalette(palette) ? QColor::fromRgbF(0.58f, 0.70f, 0.98f)
                                  : QColor::fromRgbF(0.10f, 0.16f, 0.34f);
}

QColor withOpacity(QColor colour, qreal opacity)
{
    // Multiplies the alpha already there: an opacity of 0.5 on a colour at alpha 0.5 gives 0.25.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

} // namespace velmo
