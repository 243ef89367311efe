/*
 * A month-grid cell that paints itself: a light accent ground for a selected day, the day number
 * in a centred box, a row of coloured dots under it, and a focus outline. setDay is the only way
 * its state changes. It skips identical input; otherwise it switches the cell between a clickable
 * day and a disabled, shorter filler and asks for a repaint. paintEvent reads that state and the
 * palette on every paint.
 */
#include "screens/tasks/calendar_day_cell.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QPainter>
#include <QPainterPath>

namespace velmo {

namespace {

constexpr int cellHeight = 40;
constexpr int fillerHeight = 38;
constexpr int numberBox = 26;
constexpr int dotSize = 5;
constexpr int dotGap = 2;
constexpr int stackGap = 3;

} // namespace

CalendarDayCell::CalendarDayCell(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(cellHeight);
}

void CalendarDayCell::setDay(QDate date, bool today, bool selected, QList<CalendarDayIndex::Dot> dots)
{
    // Equal input returns before update, so a grid refresh that changes nothing repaints no cell.
    if (date == m_date && today == m_today && selected == m_selected && dots == m_dots)
        return;
    m_date = date;
    m_today = today;
    m_selected = selected;
    m_dots = std::move(dots);
    // A disabled filler takes no clicks.
    setEnabled(date.isValid());
    setFixedHeight(date.isValid() ? cellHeight : fillerHeight);
    setAccessibleName(date.isValid() ? QString::number(date.day()) : QString());
    update();
}

QSize CalendarDayCell::sizeHint() const
{
    // The box width plus 8 pixels of room; the height stays whatever setFixedHeight set.
    return {numberBox + 8, height()};
}

QSize CalendarDayCell::minimumSizeHint() const
{
    // A small minimum width lets the grid squeeze its columns.
    return {10, height()};
}

void CalendarDayCell::paintEvent(QPaintEvent *)
{
    if (!m_date.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = brandAccent(pal);

    // Today already has a filled circle, so the light ground is drawn only for a selected day that
    // is not today.
    if (m_selected && !m_today) {
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(ground, withOpacity(accent, 0.12));
    }

    // The number box and the dots are centred as one stack. With a height of 40, the stack is 26 +
    // 3 + 5 = 34, so top is 3.
    const int stackHeight = numberBox + stackGap + dotSize;
    const int top = (height() - stackHeight) / 2;
    const QRect box(width() / 2 - numberBox / 2, top, numberBox, numberBox);
    if (m_today) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(box);
    }
    QFont font = textFont(TextStyle::Callout, this->font());
    font.setBold(m_today);
    painter.setFont(font);
    painter.setPen(m_today ? QColor(Qt::white) : m_selected ? accent : pal.color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignCenter, QString::number(m_date.day()));

    // Example: three dots are 3*5 + 2*2 = 19 pixels wide. With no dots the width is 0, and the max
    // keeps the gap count from going below zero.
    const int dotsWidth = int(m_dots.size()) * dotSize + std::max<int>(0, int(m_dots.size()) - 1) * dotGap;
    int x = width() / 2 - dotsWidth / 2;
    // QRect::bottom is top + height - 1, so the + 1 starts the dots just under the box, after the
    // gap.
    const int y = box.bottom() + 1 + stackGap;
    painter.setPen(Qt::NoPen);
    for (const CalendarDayIndex::Dot &dot : m_dots) {
        painter.setBrush(dot.colourIn(pal));
        painter.drawEllipse(QRect(x, y, dotSize, dotSize));
        x += dotSize + dotGap;
    }

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 1));
        // The half-pixel inset keeps the 1-pixel antialiased line fully inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

} // namespace velmo
