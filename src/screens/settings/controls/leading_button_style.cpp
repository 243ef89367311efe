#include "screens/settings/controls/leading_button_style.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QWidget *LeadingButtonStyle::apply(QAbstractButton *button, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"leadingButtonRow"_s);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

} // namespace velmo
