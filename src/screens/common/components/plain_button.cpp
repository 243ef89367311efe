/*
 * A chromeless button whose content is a horizontal row of child widgets, each made transparent to
 * the mouse so clicks land on the button. It paints nothing except the style's focus rectangle
 * while focused.
 */
#include "screens/common/components/plain_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace velmo {

PlainButton::PlainButton(int spacing, QWidget *parent)
    : QAbstractButton(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(spacing);
    setCursor(Qt::PointingHandCursor);
    // With tab focus only, a click does not focus the button, so the frame appears only after
    // keyboard navigation.
    setFocusPolicy(Qt::TabFocus);
}

void PlainButton::addToRow(QWidget *widget, int stretch)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(widget, stretch);
}

void PlainButton::paintEvent(QPaintEvent *)
{
    // Only the keyboard focus shows: the label is the look.
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

} // namespace velmo
