#pragma once

#include <QColor>
#include <QPalette>

namespace velmo::test {

QPalette lightPalette();
QPalette darkPalette();

// Whether colour has these components (0..1) within what 8-bit channels keep.
bool hasComponents(const QColor &colour, qreal red, qreal green, qreal blue, qreal alpha = 1.0);

// Sets the application palette for one test and puts the previous one back.
class PaletteScope
{
public:
    explicit PaletteScope(const QPalette &palette);
    ~PaletteScope();
    PaletteScope(const PaletteScope &) = delete;
    PaletteScope &operator=(const PaletteScope &) = delete;

private:
    QPalette m_previous;
};

} // namespace velmo::test
