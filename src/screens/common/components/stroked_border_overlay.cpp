/*
 * A child widget laid over its target, matched to the target's size and raised above its siblings.
 * It strokes a rectangle in a text tone taken from the target's palette. An event filter on the
 * target resizes and raises the overlay again on each target resize.
 */
#include "screens/common/components/stroked_border_overlay.h"

#include <QEvent>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

StrokedBorderOverlay::StrokedBorderOverlay(QWidget *target, TextTone tone, qreal lineWidth)
    : QWidget(target)
    , m_target(target)
    , m_tone(tone)
    , m_lineWidth(lineWidth)
{
    setObjectName(u"strokedBorderOverlay"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // A child's coordinates are its parent's, so the target's rect covers the target exactly.
    setGeometry(target->rect());
    target->installEventFilter(this);
    raise();
}

QRectF StrokedBorderOverlay::strokeRect() const
{
    const qreal half = m_lineWidth / 2;
    // The pen is centred on the path, so pulling in by half the width keeps the whole stroke
    // inside. For example, a 2-pixel line runs 1 pixel from each edge.
    return QRectF(rect()).adjusted(half, half, -half, -half);
}

bool StrokedBorderOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target && event->type() == QEvent::Resize) {
        setGeometry(m_target->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void StrokedBorderOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toneColor(m_tone, m_target->palette()), m_lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(strokeRect());
}

StrokedBorderOverlay *strokedBorderOverlay(QWidget *target, TextTone tone, qreal lineWidth)
{
    auto *overlay = new StrokedBorderOverlay(target, tone, lineWidth);
    overlay->show();
    return overlay;
}

} // namespace velmo
