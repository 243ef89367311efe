/*
 * Lays out and paints one StatusItemModel row: a tinted symbol square, the item text in caption
 * style that wraps when needed, and an optional "· who" in the smaller caption to its right.
 * layout works out every rectangle and the row height from the index, the base font and a rect.
 * sizeHint and rowHeight use only its height, while paint uses its rectangles, so a row is painted
 * exactly as it was measured. The caption fonts come from the base font and are rebuilt only when
 * that font changes.
 */
#include "screens/planning/status_item_delegate.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/planning/status_item_model.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Also used as the gap between the text and the person.
constexpr int spacing = 8; // between the symbol, the text and the person

// Wrapped text that is neither selected nor elided, as a label draws it.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

// Holds copies of the fonts, so paint draws with the very fonts layout measured with.
struct StatusItemDelegate::Geometry
{
    QFont caption, caption2;
    QString text, who;
    QRect symbol, textRect, whoRect;
    int height = 0;
};

StatusItemDelegate::Geometry StatusItemDelegate::layout(const QModelIndex &index, const QFont &base,
                                                        const QRect &rect) const
{
    // Updates the cached caption fonts before they are copied; the mutable members let this const
    // method do that.
    useBase(base);
    Geometry g;
    g.caption = m_caption;
    g.caption2 = m_caption2;
    g.text = index.data(StatusItemModel::TextRole).toString();
    const QString who = index.data(StatusItemModel::WhoRole).toString();
    // The dot is added here so that its width is part of whoWidth.
    if (!who.isEmpty())
        g.who = u"\u00B7 "_s + who;
    const QFontMetrics caption(g.caption);
    const QFontMetrics caption2(g.caption2);

    // The symbol is a square one caption line high.
    const int side = caption.height();
    const int whoWidth = g.who.isEmpty() ? 0 : caption2.horizontalAdvance(g.who) + 1;
    const int textLeft = rect.left() + side + spacing;
    // The width left for the text after the symbol and the person column, never below 1. For
    // example, a 300-wide rect with a 16 symbol and a 60 who gives 300 − 24 − 68 = 208.
    const int room = std::max(1, rect.right() + 1 - textLeft - (whoWidth ? spacing + whoWidth : 0));
    // Most items fit on one line; only the others need wrapping.
    QSize text(caption.horizontalAdvance(g.text) + 1, caption.height());
    // Only text wider than room, or text with a line break, is measured again with wrapping,
    // inside a box that is room wide.
    if (text.width() > room || g.text.contains(u'\n'))
        text = caption.boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), textFlags, g.text).size();
    // Wrapping can still report more than room, for example for one long word, so the width is
    // capped to keep the person inside the rect.
    text.setWidth(std::min(text.width(), room));
    const int whoHeight = whoWidth ? caption2.height() : 0;
    // Each piece is then centred vertically in the tallest of the three.
    const int content = std::max({side, text.height(), whoHeight});

    // Only rows after the first have a gap, so the list starts flush at its top.
    const int gap = index.row() > 0 ? rowGap : 0;
    const int top = rect.top() + gap;
    g.symbol = QRect(rect.left(), top + (content - side) / 2, side, side);
    g.textRect = QRect(textLeft, top + (content - text.height()) / 2, text.width(), text.height());
    if (whoWidth)
        g.whoRect = QRect(g.textRect.right() + 1 + spacing, top + (content - whoHeight) / 2, whoWidth, whoHeight);
    g.height = gap + content;
    return g;
}

void StatusItemDelegate::useBase(const QFont &base) const
{
    // On the first call m_base is empty, so the fonts are always built at least once.
    if (m_base == base)
        return;
    m_base = base;
    m_caption = textFont(TextStyle::Caption, base);
    m_caption2 = textFont(TextStyle::Caption2, base);
}

int StatusItemDelegate::rowHeight(const QModelIndex &index, const QFont &base, int width) const
{
    // Only the width affects the height, so the rect starts at zero height.
    return layout(index, base, QRect(0, 0, width, 0)).height;
}

QColor StatusItemDelegate::symbolColour(const QModelIndex &index, const QPalette &palette)
{
    return index.data(StatusItemModel::StalledRole).toBool() ? systemColor(SystemColor::Orange, palette)
                                                             : brandAccent(palette);
}

QSize StatusItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows are as wide as the view, whatever width the option carries.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Uses the viewport width when the option comes from a view, so a row's height matches the
    // width it is painted at.
    const int width = view ? view->viewport()->width() : option.rect.width();
    const QFont base = option.widget ? option.widget->font() : option.font;
    return {width, rowHeight(index, base, width)};
}

void StatusItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFont base = option.widget ? option.widget->font() : option.font;
    const Geometry g = layout(index, base, option.rect);
    const QPalette &palette = option.palette;
    // Saving and restoring keeps the font and pen set below from reaching other rows painted with
    // this painter.
    painter->save();
    // Rendered at the device pixel ratio, so the symbol stays sharp on high-density screens.
    const QPixmap symbol = tintedSymbol(index.data(StatusItemModel::SymbolRole).toString(),
                                        symbolColour(index, palette), g.symbol.width(),
                                        painter->device()->devicePixelRatioF());
    painter->drawPixmap(g.symbol.topLeft(), symbol);
    painter->setFont(g.caption);
    painter->setPen(toneColor(TextTone::Primary, palette));
    painter->drawText(g.textRect, textFlags, g.text);
    if (!g.who.isEmpty()) {
        painter->setFont(g.caption2);
        painter->setPen(toneColor(TextTone::Secondary, palette));
        // The person stays on one line and never wraps.
        painter->drawText(g.whoRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, g.who);
    }
    painter->restore();
}

} // namespace velmo
