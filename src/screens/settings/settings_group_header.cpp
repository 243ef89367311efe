/*
 * Makes the group header act as one button. It takes strong focus and shows a pointing cursor; a
 * left press arms it and a release inside fires activated, as do Space, Enter and Return. It
 * paints only the style's focus frame, and only while focused; the child widgets laid over it draw
 * the content.
 */
#include "screens/settings/settings_group_header_p.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace velmo {

SettingsGroupHeader::SettingsGroupHeader(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SettingsGroupHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsGroupHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // Like a button: the press and the release both inside.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // A release outside the rectangle cancels: the press flag is cleared and nothing is
        // emitted.
        if (rect().contains(event->position().toPoint()))
            emit activated();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsGroupHeader::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Auto-repeats are ignored, so holding a key down toggles the group only once; they are
        // still accepted so they do not reach the parent.
        if (!event->isAutoRepeat())
            emit activated();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SettingsGroupHeader::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    // The style draws its own focus frame over the header's rectangle, against the window colour.
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

} // namespace velmo
