#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QModelIndex;

namespace velmo {

// A control a delegate paints inside a row (a chip, a circle, a handle):
// what a screen reader calls it, what its tooltip says, and where it sits
// in the view's viewport.
struct PaintedControl
{
    QString name;
    QString description;
    QRect rect;
    // Whether the control takes a press; a drag handle does not.
    bool pressable = true;
};

// Implemented by an item view whose rows paint controls of their own. The
// view's accessible interface then lists each row with these controls as
// its children, so a screen reader can read and press them.
class PaintedControls
{
public:
    virtual ~PaintedControls() = default;
    virtual QList<PaintedControl> paintedControls(const QModelIndex &index) const = 0;
    // Acts as a click on the control at that place of the list.
    virtual void pressPaintedControl(const QModelIndex &index, int control) = 0;

    // Makes QAccessible build that interface for every item view that
    // implements PaintedControls; safe to call more than once.
    static void installAccessibility();
};

} // namespace velmo
