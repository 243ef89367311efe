#pragma once

#include <QObject>

class QWidget;

namespace velmo {

// Keeps the mouse wheel from changing a control the pointer merely passes
// over while the page scrolls. A guarded control takes the wheel only while
// it has the keyboard focus; otherwise the event goes on to what holds it,
// the scroll area. A click or Tab still focuses the control, the wheel never
// does.
class FocusWheelGuard : public QObject
{
    Q_OBJECT
public:
    // Guards every slider, spin box (date and time pickers too) and combo
    // box inside root, as it is now. The guard goes with root.
    static void guardControlsIn(QWidget *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusWheelGuard(QObject *parent);
};

} // namespace velmo
