/*
 * Draws each pending review item as a rounded card and reports where its parts are, so painting,
 * sizing, chip hit tests, tooltips and editor placement all agree. Every query goes through
 * layout(), which builds a fresh Geometry from the option's rectangle, the fonts and the item's
 * current enrichment, context and expanded state; nothing is cached between calls. The delegate
 * reads enrichment, category and contact names from the shared AppState each time it lays out or
 * paints. Only the row whose id matches the expanded id grows, by the height its callback returns,
 * and the view asks for new sizes only after remeasure().
 */
#include "screens/review/queue/review_card_delegate.h"

#include "app_state/rules/action_type.h"
#include "app_state/state/app_state.h"
#include "foundation/time/relative_time_text.h"
#include "records/review/category.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/queue/review_queue_model.h"
#include "screens/review/queue/review_queue_texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// All sizes are logical pixels; with these values the chip group is 3 × 28 + 2 × 6 = 96 wide, and
// the content column starts 8 + 4 + 10 = 22 right of the card's left edge.
constexpr int outerMargin = 3;   // above and below each card
constexpr int sideMargin = 6;    // left and right of each card
constexpr int innerPadding = 8;  // inside the card's rounded background
constexpr int stripeWidth = 4;
constexpr int rowSpacing = 10;
constexpr int columnSpacing = 4;
constexpr int dotSize = 7;
constexpr int chipWidth = 28;
constexpr int chipHeight = 26;
constexpr int chipSpacing = 6;
constexpr int detailGap = 6;
// The most lines a summary gets; the last of them carries the rest of the text, elided.
constexpr int summaryLines = 2;

// Listed in enum order, because chipRect and paint() place each chip int(chip) steps from the left
// of the chip group.
constexpr ReviewCardDelegate::Chip chips[] = {ReviewCardDelegate::Chip::accept, ReviewCardDelegate::Chip::dismiss,
                                              ReviewCardDelegate::Chip::more};

QString chipSymbol(ReviewCardDelegate::Chip chip)
{
    switch (chip) {
    case ReviewCardDelegate::Chip::accept: return u"checkmark"_s;
    case ReviewCardDelegate::Chip::dismiss: return u"xmark"_s;
    case ReviewCardDelegate::Chip::more: return u"ellipsis"_s;
    }
    return {};
}

QColor chipColour(ReviewCardDelegate::Chip chip, const QPalette &palette)
{
    switch (chip) {
    case ReviewCardDelegate::Chip::accept: return systemColor(SystemColor::Green, palette);
    case ReviewCardDelegate::Chip::dismiss: return systemColor(SystemColor::Gray, palette);
    case ReviewCardDelegate::Chip::more: return toneColor(TextTone::Secondary, palette);
    }
    return {};
}

// Lays text out in lines of width, at most maxLines, the last one elided.
QList<QString> wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QList<QString> lines;
    if (width <= 0 || text.isEmpty())
        return lines;
    // Newlines become spaces so the summary reads as one run of text across its lines.
    QString flat = text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line, the whole remaining text from this line's start is elided to
        // the width. With maxLines 2 and a text that needs three lines, line one is kept as laid
        // out and line two ends in an ellipsis. A text that fits sooner stops at the invalid line
        // above and is never elided.
        if (lines.size() == maxLines - 1) {
            const QFontMetrics metrics(font);
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // trimmed() drops the spaces left at the wrap point.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// One card's rectangles and measured heights, as layout() builds them for one option and item; the
// fonts travel with it so paint() draws with the same fonts that were measured.
struct ReviewCardDelegate::Geometry
{
    QRect card;        // the rounded background
    QRect content;     // the content column's top part
    int senderHeight = 0;
    int contextHeight = 0;
    QList<QString> summary;
    int summaryLineHeight = 0;
    int labelsHeight = 0;
    int topHeight = 0; // the content column without the detail
    QRect chipsArea;
    int detailHeight = 0;
    QFont sender, caption, summaryFont;
};

ReviewCardDelegate::ReviewCardDelegate(AppState &state, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_state(state)
{
}

// Stores the id and the callback without telling the view; row heights change only once
// remeasure() makes it ask sizeHint again. An empty id or an empty callback leaves every row at
// its plain height.
void ReviewCardDelegate::setExpanded(std::optional<QUuid> id, std::function<int(int width)> detailHeight)
{
    m_expanded = id;
    m_detailHeight = std::move(detailHeight);
}

// Null when the index is invalid, out of range or from another model type; each caller then falls
// back to the base delegate, an empty rectangle or no painting.
const PendingItem *ReviewCardDelegate::itemAt(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ReviewQueueModel *>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return nullptr;
    return &model->item(index.row());
}

QString ReviewCardDelegate::chipText(Chip chip)
{
    switch (chip) {
    case Chip::accept: return u"Accept"_s;
    case Chip::dismiss: return u"Dismiss"_s;
    case Chip::more: return u"More options"_s;
    }
    return {};
}

ReviewCardDelegate::Geometry ReviewCardDelegate::layout(const QStyleOptionViewItem &option,
                                                        const PendingItem &item) const
{
    Geometry g;
    // The fonts follow the view widget's font when there is one, so a font change on the list
    // reaches the cards.
    const QFont base = option.widget ? option.widget->font() : option.font;
    g.sender = textFont(TextStyle::Subheadline, base, {QFont::DemiBold});
    g.caption = textFont(TextStyle::Caption, base);
    g.summaryFont = textFont(TextStyle::Body, base);

    const QRect row = option.rect.adjusted(sideMargin, outerMargin, -sideMargin, -outerMargin);
    const int contentLeft = row.left() + innerPadding + stripeWidth + rowSpacing;
    const int chipsWidth = 3 * chipWidth + 2 * chipSpacing;
    const int chipsLeft = row.right() - innerPadding - chipsWidth + 1;
    // The content column ends 8 pixels before the chips and is never narrower than 40. For a
    // 400-wide row at x 0, the row spans 6 to 393, content starts at 28, chips start at 393 − 8 −
    // 96 + 1 = 290, and the column is 290 − 8 − 28 = 254 wide.
    const int contentWidth = std::max(40, chipsLeft - 8 - contentLeft);

    // The sender line is at least as tall as the confidence dot.
    g.senderHeight = std::max(QFontMetrics(g.sender).height(), dotSize);
    // A context row takes height only when it is non-empty; paint() checks contextHeight, so the
    // two stay in step.
    if (item.context && !item.context->isEmpty())
        g.contextHeight = QFontMetrics(g.caption).height();
    g.summaryLineHeight = QFontMetrics(g.summaryFont).lineSpacing();
    // While enrichment is pending the summary is one placeholder line, which paint() draws as a
    // grey bar as wide as that text.
    if (m_state.isEnrichmentPending(item.id))
        g.summary = {u"Summarizing this message…"_s};
    else
        g.summary = wrappedLines(m_state.enrichmentFor(item), g.summaryFont, contentWidth, summaryLines);
    g.labelsHeight = QFontMetrics(g.caption).height();

    // Sender, optional context, optional summary and the labels row, with columnSpacing before
    // each row after the first. paint() advances y in this same order, so the two must change
    // together.
    int height = g.senderHeight;
    if (g.contextHeight)
        height += columnSpacing + g.contextHeight;
    if (!g.summary.isEmpty())
        height += columnSpacing + int(g.summary.size()) * g.summaryLineHeight;
    height += columnSpacing + g.labelsHeight;
    // Never shorter than a chip, so the chip group, centred vertically on the column, stays inside
    // the card.
    g.topHeight = std::max(height, chipHeight);

    // Only the expanded row calls the callback. It passes the width from the content's left edge
    // to the chips' right edge, 254 + 8 + 96 = 358 in the example above, which is the width
    // detailRect returns; detailGap sits between the texts and the detail.
    if (m_expanded == item.id && m_detailHeight)
        g.detailHeight = detailGap + m_detailHeight(contentWidth + 8 + chipsWidth);

    const int top = row.top() + innerPadding;
    g.content = QRect(contentLeft, top, contentWidth, g.topHeight);
    g.chipsArea = QRect(chipsLeft, top + (g.topHeight - chipHeight) / 2, chipsWidth, chipHeight);
    // The card spans the row's width and is as tall as the top part plus any detail, with
    // innerPadding above and below.
    g.card = QRect(row.left(), row.top(), row.width(), g.topHeight + g.detailHeight + 2 * innerPadding);
    return g;
}

QSize ReviewCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PendingItem *item = itemAt(index);
    if (!item)
        return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem measured = option;
    // Measures at the viewport's current width, so wrapping and the detail's height follow the
    // width the list offers, not the width in the incoming option.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        measured.rect.setWidth(view->viewport()->width());
    const Geometry g = layout(measured, *item);
    // The outer margins are added back around the card: a top part of 40 with no detail gives 40 +
    // 16 + 6 = 62.
    return {measured.rect.width(), g.card.height() + 2 * outerMargin};
}

QRect ReviewCardDelegate::detailRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PendingItem *item = itemAt(index);
    if (!item)
        return {};
    const Geometry g = layout(option, *item);
    // Starts detailGap below the content column and reaches the chips' right edge; for a row that
    // is not expanded the height is max(0, 0 − 6) = 0.
    return QRect(g.content.left(), g.content.bottom() + 1 + detailGap, g.chipsArea.right() - g.content.left() + 1,
                 std::max(0, g.detailHeight - detailGap));
}

QRect ReviewCardDelegate::chipRect(const QStyleOptionViewItem &option, const QModelIndex &index, Chip chip) const
{
    const PendingItem *item = itemAt(index);
    if (!item)
        return {};
    const Geometry g = layout(option, *item);
    // Chips sit left to right in enum order, 34 pixels apart: accept at offset 0, dismiss at 34,
    // more at 68.
    const int position = int(chip);
    return QRect(g.chipsArea.left() + position * (chipWidth + chipSpacing), g.chipsArea.top(), chipWidth, chipHeight);
}

std::optional<ReviewCardDelegate::Chip> ReviewCardDelegate::chipAt(const QStyleOptionViewItem &option,
                                                                   const QModelIndex &index, const QPoint &pos) const
{
    // Each chipRect call lays the card out again. The first chip containing the point wins, and
    // points in the 6-pixel gaps between chips hit none.
    for (Chip chip : chips) {
        if (chipRect(option, index, chip).contains(pos))
            return chip;
    }
    return std::nullopt;
}

void ReviewCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PendingItem *item = itemAt(index);
    if (!item)
        return;
    const QPalette &palette = option.palette;
    const Geometry g = layout(option, *item);
    // Confidence and category are read once and used for the dimming, the dot, the stripe and the
    // labels.
    const double confidence = reviewqueue::confidence(*item);
    const QString category = m_state.suggestedCategory(*item);

    // save() and restore() bracket every pen, brush, font and opacity change below, so the view's
    // painter comes back as it went in.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A low-confidence card is drawn at 55% opacity as a whole, chips included.
    if (reviewqueue::isDimmed(confidence))
        painter->setOpacity(0.55);

    // The card, and the list's selection as a tint of the accent.
    const bool selected = option.state & QStyle::State_Selected;
    // A selected card gets the accent at 16% with a border at 55%. Any other card gets the
    // quaternary tone with its alpha cut to 45% and no border.
    QColor fill = selected ? withOpacity(brandAccent(palette), 0.16) : toneColor(TextTone::Quaternary, palette);
    if (!selected)
        fill.setAlphaF(fill.alphaF() * 0.45);
    painter->setPen(selected ? QPen(withOpacity(brandAccent(palette), 0.55), 1) : Qt::NoPen);
    painter->setBrush(fill);
    // The half-pixel inset puts the 1-pixel border on pixel centres inside the card.
    painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // The category stripe, as high as the card's content.
    painter->setPen(Qt::NoPen);
    painter->setBrush(Category::color(category));
    // Measured from the card, not the content, so on the expanded row the stripe runs down beside
    // the detail too.
    const QRect stripe(g.card.left() + innerPadding, g.card.top() + innerPadding, stripeWidth,
                       g.card.height() - 2 * innerPadding);
    painter->drawRoundedRect(stripe, 2, 2);

    const QColor primary = toneColor(TextTone::Primary, palette);
    const QColor secondary = toneColor(TextTone::Secondary, palette);
    int y = g.content.top();

    // Sender line: the confidence dot and the name.
    painter->setBrush(systemColor(reviewqueue::confidenceColor(confidence), palette));
    // The dot is centred vertically on the sender line.
    painter->drawEllipse(QRect(g.content.left(), y + (g.senderHeight - dotSize) / 2, dotSize, dotSize));
    painter->setFont(g.sender);
    painter->setPen(primary);
    // The name starts 6 pixels after the dot and is elided to the rest of the column.
    const int nameLeft = g.content.left() + dotSize + 6;
    const QRect nameRect(nameLeft, y, g.content.right() - nameLeft, g.senderHeight);
    const QString name = reviewqueue::senderName(*item, m_state.contactNames());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(g.sender).elidedText(name, Qt::ElideRight, nameRect.width()));
    y += g.senderHeight;

    if (g.contextHeight) {
        y += columnSpacing;
        QFont italic = g.caption;
        italic.setItalic(true);
        painter->setFont(italic);
        painter->setPen(secondary);
        // simplified() folds line breaks and runs of spaces, so a context of several lines still
        // fits one elided line.
        const QString context = u"In response to: "_s + *item->context;
        painter->drawText(QRect(g.content.left(), y, g.content.width(), g.contextHeight),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(italic).elidedText(context.simplified(), Qt::ElideRight, g.content.width()));
        y += g.contextHeight;
    }

    if (!g.summary.isEmpty()) {
        y += columnSpacing;
        painter->setFont(g.summaryFont);
        const QFontMetrics metrics(g.summaryFont);
        const bool pending = m_state.isEnrichmentPending(item->id);
        for (const QString &line : g.summary) {
            const QRect lineRect(g.content.left(), y, g.content.width(), g.summaryLineHeight);
            if (pending) {
                // Grey bars stand in for text that is still being written.
                painter->setPen(Qt::NoPen);
                painter->setBrush(toneColor(TextTone::Tertiary, palette));
                // As wide as the placeholder text would be, capped at the column, and 6 pixels
                // shorter than the line so it sits centred in it.
                const int width = std::min(metrics.horizontalAdvance(line), g.content.width());
                painter->drawRoundedRect(QRect(lineRect.left(), lineRect.top() + 3, width, lineRect.height() - 6), 3, 3);
            } else {
                painter->setPen(primary);
                painter->drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            }
            y += g.summaryLineHeight;
        }
    }

    // Labels row: destination, category, source, then the age at the end.
    y += columnSpacing;
    painter->setFont(g.caption);
    const QFontMetrics caption(g.caption);
    const QRect labels(g.content.left(), y, g.content.width(), g.labelsHeight);
    // Calendar actions get the calendar symbol in purple; all others get the checklist symbol in
    // the secondary tone.
    const bool toCalendar = isCalendarActionType(item->actionType);
    const QColor destinationColour = toCalendar ? systemColor(SystemColor::Purple, palette) : secondary;
    const int iconSize = caption.height() - 2;
    int x = labels.left();
    // The device pixel ratio is passed so the symbol is rendered at the screen's resolution.
    const QPixmap icon = tintedSymbol(toCalendar ? u"calendar" : u"checklist", destinationColour, iconSize,
                                      painter->device()->devicePixelRatioF());
    painter->drawPixmap(x, labels.top() + (labels.height() - iconSize) / 2, icon);
    x += iconSize + 4;
    // Each label moves x on by its width plus 8 pixels.
    const auto drawLabel = [&](const QString &text, const QColor &colour) {
        painter->setPen(colour);
        const int width = caption.horizontalAdvance(text);
        painter->drawText(QRect(x, labels.top(), width + 1, labels.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width + 8;
    };
    const QString age = relativeTimeText(item->createdAt);
    drawLabel(reviewqueue::destinationText(item->actionType), destinationColour);
    drawLabel(u"· "_s + category, Category::color(category));
    const QString source = reviewqueue::sourceText(*item);
    if (!source.isEmpty())
        drawLabel(u"· "_s + source, secondary);
    painter->setPen(secondary);
    // The age is right-aligned across the whole labels row, whatever x has reached.
    painter->drawText(labels, Qt::AlignRight | Qt::AlignVCenter, age);

    // The chips.
    for (Chip chip : chips) {
        // Same placement as chipRect, taken from the geometry already built rather than from a new
        // layout.
        const QRect rect(g.chipsArea.left() + int(chip) * (chipWidth + chipSpacing), g.chipsArea.top(), chipWidth,
                         chipHeight);
        const QColor colour = chipColour(chip, palette);
        painter->setPen(Qt::NoPen);
        // The chip's background is its colour at 15%, with the 14-pixel symbol centred in the 28 ×
        // 26 chip.
        painter->setBrush(withOpacity(colour, 0.15));
        painter->drawRoundedRect(rect, 6, 6);
        const int size = 14;
        const QPixmap symbol = tintedSymbol(chipSymbol(chip), colour, size, painter->device()->devicePixelRatioF());
        painter->drawPixmap(rect.left() + (rect.width() - size) / 2, rect.top() + (rect.height() - size) / 2, symbol);
    }
    painter->restore();
}

void ReviewCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // The editor gets the area layout() reserved for the detail, which has zero height on any row
    // that is not expanded.
    editor->setGeometry(detailRect(option, index));
}

bool ReviewCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // Only tooltips over a chip are handled here. The tip shows the chip's name and is tied to the
    // chip's rectangle, so it hides once the pointer leaves it; every other event goes to the base
    // delegate.
    if (event->type() == QEvent::ToolTip) {
        if (const std::optional<Chip> chip = chipAt(option, index, event->pos())) {
            QToolTip::showText(event->globalPos(), chipText(*chip), view->viewport(),
                               chipRect(option, index, *chip));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void ReviewCardDelegate::remeasure()
{
    // Any valid index makes the view lay every row out again.
    emit sizeHintChanged(QModelIndex());
}

} // namespace velmo
