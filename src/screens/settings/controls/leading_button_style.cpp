#include "screens/settings/controls/leading_button_style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The row holds nothing but its button: hidden or shown with it, so a hidden
// button leaves no empty row and no spacing in the column.
class FollowButtonVisibility : public QObject
{
public:
    explicit FollowButtonVisibility(QWidget *row)
        : QObject(row)
        , m_row(row)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            m_row->setVisible(!static_cast<QWidget *>(watched)->isHidden());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_row;
};

} // namespace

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
    if (button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide))
        row->hide();
    button->installEventFilter(new FollowButtonVisibility(row));
    return row;
}

} // namespace velmo
