#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace velmo {

// Qt 6.4 cannot ask for the colour scheme, so a palette counts as dark when
// its window colour is dark.
bool isDarkPalette(const QPalette &palette);

// The brand accent of every screen: a deep blue on light palettes, a light
// blue on dark ones. Painted parts call it at paint time, so a palette switch
// needs only a repaint.
QColor brandAccent(const QPalette &palette = QGuiApplication::palette());

// colour at the given opacity (0..1).
QColor withOpacity(QColor colour, qreal opacity);

} // namespace velmo
