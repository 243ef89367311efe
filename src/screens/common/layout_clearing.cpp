/*
 * Empties a layout item by item, deleting each held widget either at once or on a later pass of
 * the event loop.
 */
#include "screens/common/layout_clearing.h"

#include <QLayout>
#include <QWidget>

namespace velmo {

void clearLayout(QLayout *layout)
{
    // takeAt(0) gives null once the layout is empty, which ends the loop; spacer items hold no
    // widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace velmo
