/*
 * Builds fixed light and dark palettes for tests, compares colours allowing for the rounding of
 * 8-bit channels, and swaps the application palette for the lifetime of a scope object.
 */
#include "palettes.h"

#include <QApplication>

#include <cmath>

namespace velmo::test {

namespace {

QPalette paletteOf(QColor window, QColor base, QColor text, QColor button)
{
    QPalette palette;
    // All three groups get the same colours, so disabled and inactive widgets draw like active
    // ones; AlternateBase equals Base.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, base);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

} // namespace

QPalette lightPalette()
{
    return paletteOf(QColor(0xec, 0xec, 0xec), Qt::white, QColor(0x1d, 0x1d, 0x1f), QColor(0xf6, 0xf6, 0xf6));
}

QPalette darkPalette()
{
    return paletteOf(QColor(0x1e, 0x1e, 0x20), QColor(0x2a, 0x2a, 0x2d), QColor(0xf2, 0xf2, 0xf2),
                     QColor(0x3a, 0x3a, 0x3c));
}

bool hasComponents(const QColor &colour, qreal red, qreal green, qreal blue, qreal alpha)
{
    // Half an 8-bit step plus a small margin: 0.5 matches a stored 128, since 128/255 is about
    // 0.50196, exactly half a step away.
    const auto near = [](qreal a, qreal b) { return std::abs(a - b) <= 0.5 / 255 + 1e-6; };
    return near(colour.redF(), red) && near(colour.greenF(), green) && near(colour.blueF(), blue)
        && near(colour.alphaF(), alpha);
}

PaletteScope::PaletteScope(const QPalette &palette)
    : m_previous(QApplication::palette())
{
    // The previous palette was taken before this call, so the destructor restores what was there.
    QApplication::setPalette(palette);
}

PaletteScope::~PaletteScope()
{
    QApplication::setPalette(m_previous);
}

} // namespace velmo::test
