/*
 * Paints a capsule-shaped chip: its text and, when the chip is removable, a tinted cross symbol
 * placed after the text. The selected state and the cross are fixed at construction. sizeHint and
 * paintEvent rely on the same insets, gap and cross size, so the painted content always fits the
 * size the chip asks for.
 */
#include "screens/settings/controls/chip_button_p.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Space between the capsule edge and its content; sizeHint adds these margins and paintEvent
// removes them again.
constexpr QMargins insets{10, 5, 10, 5};
constexpr int gap = 4;

} // namespace

ChipButton::ChipButton(const QString &text, bool selected, bool showsCross, QWidget *parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_showsCross(showsCross)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicking never toggles the chip; its selected look comes only from the constructor.
    setCheckable(false);
    applyTextStyle(this, TextStyle::Caption, {QFont::Medium});
    // A removable chip is announced as "Remove <text>", because clicking it removes the chip.
    setAccessibleName(showsCross ? u"Remove %1"_s.arg(text) : text);
}

QColor ChipButton::fillColor() const
{
    return m_selected ? brandAccent(palette()) : withOpacity(toneColor(TextTone::Secondary, palette()), 0.15);
}

QColor ChipButton::textColor() const
{
    return m_selected ? QColor(Qt::white) : toneColor(TextTone::Primary, palette());
}

int ChipButton::crossSide() const
{
    // The cross is a caption-2 glyph beside caption text.
    return QFontMetrics(textFont(TextStyle::Caption2, font())).height();
}

QSize ChipButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (m_showsCross) {
        // Example: text 40 wide and 16 high with a 14px cross gives 40+4+14 = 58 by 16, which the
        // insets grow to 78 by 26.
        width += gap + crossSide();
        height = qMax(height, crossSide());
    }
    return QSize(width, height).grownBy(insets);
}

void ChipButton::changeEvent(QEvent *event)
{
    // A new font changes sizeHint, so layouts are told to ask for the size again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void ChipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge and the focus stroke inside the widget's
    // rectangle.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns both ends into full semicircles.
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor fill = fillColor();
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(brandAccent(palette()), 0.6), 2));
        painter.drawPath(path);
    }

    const QRect inner = rect().marginsRemoved(insets);
    const QColor colour = textColor();
    painter.setPen(colour);
    painter.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // The text rectangle is exactly the text's advance wide, so the cross below starts right after
    // it plus the gap.
    painter.drawText(QRect(inner.left(), inner.top(), textWidth, inner.height()), Qt::AlignVCenter, text());
    if (m_showsCross) {
        const int side = crossSide();
        const QPixmap cross = tintedSymbol(u"xmark.circle.fill", colour, side, devicePixelRatioF());
        painter.drawPixmap(inner.left() + textWidth + gap, inner.top() + (inner.height() - side) / 2, cross);
    }
}

} // namespace velmo
