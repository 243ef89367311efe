/*
 * Paints the selected day's entries as fixed-height rows in one widget and turns clicks and keys
 * into entryActivated. rowHeight depends on both the widget font and the time font. rowRect,
 * rowAt, sizeHint and paintEvent all use the same stride of rowHeight plus rowSpacing, so hits and
 * drawing line up. m_current is the keyboard row and gets the focus outline. m_pressed remembers
 * the row under a left press, so only a release on that same row activates it. setEntries resets
 * both and asks the layout for a new height.
 */
#include "screens/tasks/calendar_day_list.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"
#include "screens/tasks/calendar_day_index.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr int barWidth = 3;
constexpr int barHeight = 28;
constexpr int gap = 10;
constexpr int timeWidth = 64;
constexpr int padding = 4;
constexpr int rowSpacing = 8;

} // namespace

CalendarDayList::CalendarDayList(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CalendarDayList::setEntries(const QList<CalEvent> &entries)
{
    m_entries = entries;
    m_pressed = -1;
    m_current = 0;
    // An empty list takes no focus, so Tab passes it by.
    setFocusPolicy(m_entries.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    // The vertical policy is Fixed and sizeHint depends on the row count, so the layout must be
    // told the hint changed.
    updateGeometry();
    update();
}

QString CalendarDayList::timeText(qsizetype row) const
{
    return m_entries.value(row).timeLabel.value_or(u"\u2014"_s);
}

int CalendarDayList::rowHeight() const
{
    // A row is as tall as the taller of the bar and either font, plus padding above and below.
    const int text = std::max(fontMetrics().height(), QFontMetrics(timeFont()).height());
    return std::max(barHeight, text) + 2 * padding;
}

QRect CalendarDayList::rowRect(qsizetype row) const
{
    // Example: with rowHeight 36, row 2 starts at 2 * (36 + 8) = 88.
    return {0, int(row) * (rowHeight() + rowSpacing), width(), rowHeight()};
}

QFont CalendarDayList::timeFont() const
{
    // The desktop's sans fonts draw digits of equal width already, which
    // keeps the times in a column.
    return textFont(TextStyle::Caption, font(), {.weight = QFont::DemiBold});
}

QSize CalendarDayList::sizeHint() const
{
    const qsizetype rows = m_entries.size();
    // Example: three rows of 36 give 3*36 + 2*8 = 124, and no rows give 0. The width covers only
    // the bar, the gaps and the time column; titles take whatever width is left.
    return {barWidth + 2 * gap + timeWidth, rows ? int(rows) * rowHeight() + int(rows - 1) * rowSpacing : 0};
}

QSize CalendarDayList::minimumSizeHint() const
{
    // The minimum equals the hint, so the layout never squeezes rows together.
    return sizeHint();
}

qsizetype CalendarDayList::rowAt(const QPoint &point) const
{
    const int step = rowHeight() + rowSpacing;
    if (point.y() < 0 || point.x() < 0 || point.x() >= width())
        return -1;
    const qsizetype row = point.y() / step;
    // A point in the spacing below a row hits nothing. With a step of 44 and rowHeight 36, y = 40
    // gives row 0, but 40 >= 36, so the result is -1.
    if (row >= m_entries.size() || point.y() - row * step >= rowHeight())
        return -1;
    return row;
}

void CalendarDayList::paintEvent(QPaintEvent *event)
{
    if (m_entries.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor secondary = toneColor(TextTone::Secondary, pal);
    const QColor primary = pal.color(QPalette::WindowText);
    const QFont time = timeFont();
    const QFontMetrics timeMetrics(time);
    const QFontMetrics titleMetrics(font());
    const int step = rowHeight() + rowSpacing;
    // Only the rows the scroll area shows are drawn.
    const qsizetype first = std::max(0, event->rect().top() / step);
    // Clamped to the last entry, since the rect may reach past the rows.
    const qsizetype last = std::min<qsizetype>(m_entries.size() - 1, event->rect().bottom() / step);
    for (qsizetype i = first; i <= last; ++i) {
        const CalEvent &entry = m_entries.at(i);
        const QRect row = rowRect(i);
        const int middle = row.center().y();

        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, middle - barHeight / 2.0, barWidth, barHeight), 2, 2);
        // The bar uses the same colour rules as the grid's dots, so a row matches its day's dot.
        painter.fillPath(bar, CalendarDayIndex::dotOf(entry).colourIn(pal));

        painter.setFont(time);
        painter.setPen(secondary);
        const QRect timeBox(barWidth + gap, row.top(), timeWidth, row.height());
        painter.drawText(timeBox, Qt::AlignLeft | Qt::AlignVCenter,
                         timeMetrics.elidedText(timeText(i), Qt::ElideRight, timeWidth));

        painter.setFont(font());
        painter.setPen(entry.isVelmo ? primary : secondary);
        // timeBox.right() is left + width - 1, so the + 1 starts the title gap just past the time
        // column.
        const int titleLeft = timeBox.right() + 1 + gap;
        const QRect titleBox(titleLeft, row.top(), row.width() - titleLeft, row.height());
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(entry.title, Qt::ElideRight, titleBox.width()));

        // The outline appears only while the list has focus, on the keyboard row.
        if (hasFocus() && i == m_current) {
            painter.setPen(QPen(brandAccent(pal), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
}

void CalendarDayList::mousePressEvent(QMouseEvent *event)
{
    // Any press other than a left press clears the pending row.
    m_pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void CalendarDayList::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype pressed = m_pressed;
    m_pressed = -1;
    // Activation needs a left press and a left release on the same row. Releasing on another row,
    // in the spacing or outside the list cancels it.
    if (event->button() != Qt::LeftButton || pressed < 0 || rowAt(event->position().toPoint()) != pressed)
        return;
    // The clicked row becomes current, so arrow keys continue from it.
    m_current = pressed;
    emit entryActivated(m_entries.at(pressed));
}

void CalendarDayList::keyPressEvent(QKeyEvent *event)
{
    // With no rows, every key goes to the base handler.
    if (m_entries.isEmpty())
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
        // Up and Down stop at the first and last rows; they do not wrap.
        m_current = std::max<qsizetype>(0, m_current - 1);
        update();
        return;
    case Qt::Key_Down:
        m_current = std::min<qsizetype>(m_entries.size() - 1, m_current + 1);
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit entryActivated(m_entries.at(m_current));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace velmo
