/*
 * Maps a category name to a colour: the four built-in names get fixed system colours, and any
 * other name gets a hue from a wrapping 64-bit polynomial hash of its Unicode scalars, so it gets
 * the same colour on every run.
 */
#include "records/review/category.h"

#include <QHash>

namespace velmo {

namespace {

const QColor systemBlue(0, 122, 255);
const QColor systemGreen(52, 199, 89);
const QColor systemOrange(255, 149, 0);
const QColor systemPurple(175, 82, 222);

} // namespace

QColor Category::color(QStringView name)
{
    if (name == u"Work")
        return systemBlue;
    if (name == u"Personal")
        return systemGreen;
    if (name == u"To-Do")
        return systemOrange;
    if (name == u"Calendar")
        return systemPurple;

    const qint64 hash = stableNameHash(name);
    // Unsigned, so the smallest 64-bit value has a magnitude too.
    const quint64 magnitude = hash < 0 ? 0 - static_cast<quint64>(hash) : static_cast<quint64>(hash);
    // The hue comes from the hash's magnitude, for example 725 % 360 = 5, giving a hue of 5/360 at
    // fixed saturation 0.55 and value 0.8.
    const double hue = static_cast<double>(magnitude % 360) / 360.0;
    return QColor::fromHsvF(hue, 0.55, 0.8, 1.0);
}

size_t qHash(const Category &category, size_t seed)
{
    return qHash(category.name, seed);
}

qint64 stableNameHash(QStringView text)
{
    quint64 hash = 0;
    // toUcs4 joins surrogate pairs, so an emoji adds one scalar, not two; the unsigned sum wraps
    // instead of overflowing.
    for (const char32_t scalar : text.toUcs4())
        hash = hash * 31 + scalar;
    return static_cast<qint64>(hash);
}

} // namespace velmo
