#pragma once

#include <functional>

class QWidget;

namespace velmo {

// Runs apply now and again whenever widget's palette changes (a switch
// between light and dark included), for as long as widget lives: for what a
// widget draws once from a palette colour, such as a tinted icon.
void followPalette(QWidget *widget, std::function<void()> apply);

} // namespace velmo
