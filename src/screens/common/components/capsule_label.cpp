/*
 * Paints a text on a rounded capsule whose corner radius is half its height, sized from the font
 * plus the insets. Setters that change the size (text, insets, font) call updateGeometry so
 * layouts ask sizeHint again. The colour setters only repaint.
 */
#include "screens/common/components/capsule_label.h"

#include "screens/common/style/brand_accent.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmo {

CapsuleLabel::CapsuleLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setText(const QString &text)
{
    // An unchanged text skips the relayout and the repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void CapsuleLabel::setFill(std::optional<QColor> fill)
{
    m_fill = fill;
    update();
}

QColor CapsuleLabel::effectiveFill() const
{
    // Without an explicit fill, the accent is read from the current palette on each paint, so it
    // follows palette changes.
    return m_fill.value_or(brandAccent(palette()));
}

void CapsuleLabel::setTextColor(const QColor &colour)
{
    m_textColor = colour;
    update();
}

void CapsuleLabel::setInsets(const QMargins &insets)
{
    m_insets = insets;
    updateGeometry();
    update();
}

QSize CapsuleLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize text(metrics.horizontalAdvance(m_text), metrics.height());
    const QSize size = text.grownBy(m_insets);
    // Never narrower than tall, so a single digit sits on a circle.
    return {qMax(size.width(), size.height()), size.height()};
}

void CapsuleLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A radius of half the height makes the short ends semicircles, so a square widget is drawn as
    // a circle.
    const qreal radius = box.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.fillPath(capsule, effectiveFill());
    painter.setPen(m_textColor);
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(m_insets), Qt::AlignCenter, m_text);
}

void CapsuleLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace velmo
