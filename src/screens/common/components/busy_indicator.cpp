/*
 * Makes a 16 by 16 progress bar with range 0 to 0, which Qt draws as an indeterminate busy bar,
 * with its text hidden.
 */
#include "screens/common/components/busy_indicator.h"

#include <QProgressBar>

using namespace Qt::StringLiterals;

namespace velmo {

QProgressBar *busyIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(u"busyIndicator"_s);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 16);
    return bar;
}

} // namespace velmo
