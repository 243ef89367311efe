#include "screens/settings/controls/focus_wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QSlider>

namespace velmo {

FocusWheelGuard::FocusWheelGuard(QObject *parent)
    : QObject(parent)
{
}

void FocusWheelGuard::guardControlsIn(QWidget *root)
{
    auto *guard = new FocusWheelGuard(root);
    // Scroll bars are no settings: a text box inside still scrolls its text.
    for (QWidget *control : root->findChildren<QWidget *>()) {
        if (!qobject_cast<QSlider *>(control) && !qobject_cast<QAbstractSpinBox *>(control)
            && !qobject_cast<QComboBox *>(control))
            continue;
        // Wheel focus would hand the control the focus, and so the wheel,
        // as the pointer passes over it.
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(guard);
    }
}

bool FocusWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
        return false;
    // Filtered but not accepted: the application hands it to the parent.
    event->ignore();
    return true;
}

} // namespace velmo
