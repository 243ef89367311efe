/*
 * Wraps one content widget in a vertical layout whose margins are the padding, and paints a
 * rounded rectangle with a 1-pixel outline behind it. The colours come from lookFor, a static
 * function of the accent flag and the palette alone, so they can be had without a card.
 */
#include "screens/common/components/velmo_card.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

VelmoCard::VelmoCard(QWidget *content, bool accent, int padding, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_accent(accent)
{
    setObjectName(u"velmoCard"_s);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    // Full width, leading edge; the card grows no taller than its content.
    column->addWidget(content, 0, Qt::AlignTop);
    setPadding(padding);
}

void VelmoCard::setAccent(bool accent)
{
    m_accent = accent;
    update();
}

int VelmoCard::padding() const
{
    // Padding is read back from the left margin, and setPadding keeps all four margins equal.
    return layout()->contentsMargins().left();
}

void VelmoCard::setPadding(int padding)
{
    layout()->setContentsMargins(padding, padding, padding, padding);
}

CardLook VelmoCard::look() const
{
    return lookFor(m_accent, palette());
}

CardLook VelmoCard::lookFor(bool accent, const QPalette &palette)
{
    if (accent) {
        const QColor tint = brandAccent(palette);
        // An accented card uses the brand accent at 6% for the fill and 25% for the border.
        return {withOpacity(tint, 0.06), withOpacity(tint, 0.25)};
    }
    // A plain card uses the active-group Base colour, so an inactive window keeps the same fill.
    // Its border is the primary text tone at 8%.
    return {palette.color(QPalette::Active, QPalette::Base),
            withOpacity(toneColor(TextTone::Primary, palette), 0.08)};
}

void VelmoCard::paintEvent(QPaintEvent *)
{
    const CardLook colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the line inside, so the whole outline shows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, colours.fill);
    painter.setPen(QPen(colours.border, 1));
    painter.drawPath(shape);
}

} // namespace velmo
