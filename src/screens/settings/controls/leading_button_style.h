#pragma once

class QAbstractButton;
class QWidget;

namespace velmo {

// Pins a button to the leading edge of a full-width row: the button as it
// is, then a stretch. Its text, look and action stay unchanged; the row
// hides and shows with the button.
struct LeadingButtonStyle
{
    // Returns the row, which takes the button; place the row where the
    // button would have gone.
    static QWidget *apply(QAbstractButton *button, QWidget *parent = nullptr);
};

} // namespace velmo
