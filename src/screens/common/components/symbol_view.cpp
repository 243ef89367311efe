/*
 * Paints a named symbol, tinted with the foreground role's colour, as the largest square centred
 * in the widget. The size hint is the fixed side, or the font height when the size is zero or
 * less. In that case a font change asks the layout to recompute the size.
 */
#include "screens/common/components/symbol_view.h"

#include "screens/common/style/symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace velmo {

SymbolView::SymbolView(const QString &symbol, int size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolView::setSymbolSize(int size)
{
    m_size = size;
    updateGeometry();
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = m_size > 0 ? m_size : QFontMetrics(font()).height();
    return {side, side};
}

void SymbolView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && m_size <= 0)
        updateGeometry();
    QWidget::changeEvent(event);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    const int side = qMin(width(), height());
    const QPixmap pixmap = tintedSymbol(m_symbol, palette().color(foregroundRole()), side, devicePixelRatioF());
    // When tintedSymbol gives a null pixmap, nothing is drawn.
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2, pixmap);
}

} // namespace velmo
