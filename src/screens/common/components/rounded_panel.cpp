/*
 * Paints a rounded rectangle behind a vertical layout. On each paint it asks a palette function
 * for the fill and, when outlined, for the outline colour. Each setter stores its value and
 * requests a repaint. accentFill builds a fill function from the brand accent.
 */
#include "screens/common/components/rounded_panel.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo {

RoundedPanel::RoundedPanel(Fill fill, qreal radius, int padding, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
}

void RoundedPanel::setFill(Fill fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedPanel::setOutlined(bool outlined)
{
    m_outlined = outlined;
    update();
}

void RoundedPanel::setOutline(Fill outline)
{
    m_outline = std::move(outline);
    // An empty function turns the outline off, and any other function turns it on.
    m_outlined = bool(m_outline);
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the line inside, so the whole outline shows.
    const QRectF box = m_outlined ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    painter.fillPath(shape, m_fill(palette()));
    if (m_outlined) {
        // When the panel is outlined by setOutlined alone, with no outline function, the
        // quaternary text tone is used.
        painter.setPen(QPen(m_outline ? m_outline(palette()) : toneColor(TextTone::Quaternary, palette()), 1));
        painter.drawPath(shape);
    }
}

RoundedPanel::Fill accentFill(qreal opacity)
{
    // The opacity is captured by value, and the accent is looked up in whichever palette is passed
    // at paint time.
    return [opacity](const QPalette &palette) { return withOpacity(brandAccent(palette), opacity); };
}

} // namespace velmo
