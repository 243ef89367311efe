/*
 * Lays out and paints each entry of the away log model, and turns clicks on a row's send button
 * into a signal. One layout pass places every text, capsule, symbol and button as rectangles.
 * paint draws them, sizeHint reruns the pass with heightOnly to get just the height, and
 * editorEvent and sendButtonRect rerun it to find the button. Fonts are rebuilt whenever the
 * application font changes. Text measurements are cached by font, kind and text, and height
 * results hold only for one wrapping width.
 */
#include "screens/review/away_log_delegate.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/away_log_model.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Horizontal inset on each side of every entry; innerWidth subtracts it twice.
constexpr int sideMargin = 14;
constexpr int rowPadding = 5;
constexpr int lineSpacing = 3;
constexpr int areaSpacing = 8;
constexpr int headerTop = 12;
constexpr int headerBottom = 4;
constexpr int explanationBottom = 6;
constexpr int chipPadding = 7;
constexpr int badgePadding = 6;
constexpr int capsuleVertical = 2;

// Badge text beside a row that has no display name; its width is measured and cached like any
// other text.
const QString unknownNumber = u"unknown number"_s;

// One piece of text to draw: where, what, in which font and colour, and with which drawText flags.
// Single-line pieces default to left-aligned and vertically centred.
struct TextPiece
{
    QRect rect;
    QString text;
    QFont font;
    QColor colour;
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
};

// A rounded pill behind short text, used for the status chip and the unknown-number badge. paint
// fills every pill before any text and writes their labels last.
struct Capsule
{
    QRect rect;
    QString text;
    QFont font;
    QColor textColour;
    QColor fill;
};

// The model gives -1 for chips without a colour of their own, and those take the secondary text
// tone; any other value is cast to SystemColor.
QColor chipColour(const QModelIndex &index, const QPalette &palette)
{
    const int colour = index.data(AwayLogModel::ChipColorRole).toInt();
    return colour < 0 ? toneColor(TextTone::Secondary, palette) : systemColor(SystemColor(colour), palette);
}

// sizeHint can be called with an empty rect, so this falls back to the viewport width of a
// scroll-area view, and to 600 when the widget is neither.
int availableWidth(const QStyleOptionViewItem &option)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(option.widget))
        return area->viewport()->width();
    return 600;
}

// Never narrower than 80, so text keeps some room in a very thin view; a width of 400 gives 372.
int innerWidth(int width)
{
    return qMax(80, width - 2 * sideMargin);
}

AwayLogModel::EntryKind kindOf(const QModelIndex &index)
{
    return AwayLogModel::EntryKind(index.data(AwayLogModel::KindRole).toInt());
}

} // namespace

// Result of one layout pass, in the coordinates of option.rect, with height already including the
// entry's top and bottom padding. A null button or symbolRect means the row draws none.
struct AwayLogDelegate::Layout
{
    int height = 0;
    QList<TextPiece> texts;
    QList<Capsule> capsules;
    QRect symbolRect;
    QColor symbolColour;
    QRect button;
    bool buttonEnabled = false;
};

// An m_measuredWidth of -1 marks fonts that were never built. A new application font rebuilds
// every font and drops the measure cache, because cached sizes belong to the old fonts; setting
// the width to 0 ends the first-build state.
const AwayLogDelegate::Fonts &AwayLogDelegate::fonts() const
{
    const QFont base = QApplication::font();
    if (m_measuredWidth == -1 || base != m_fonts.base) {
        m_fonts.base = base;
        m_fonts.header = textFont(TextStyle::Subheadline, base, {QFont::DemiBold});
        m_fonts.name = textFont(TextStyle::Callout, base, {QFont::Medium});
        m_fonts.chip = textFont(TextStyle::Caption2, base, {QFont::Bold});
        m_fonts.badge = textFont(TextStyle::Caption2, base, {QFont::DemiBold});
        m_fonts.caption = textFont(TextStyle::Caption, base);
        // The body line's font is the caption font made italic.
        m_fonts.italic = m_fonts.caption;
        m_fonts.italic.setItalic(true);
        m_fonts.caption2 = textFont(TextStyle::Caption2, base);
        m_fonts.button = textFont(TextStyle::Caption, base, {QFont::DemiBold});
        m_measures.clear();
        m_measuredWidth = 0;
    }
    return m_fonts;
}

int AwayLogDelegate::measure(Measure what, const QString &text, const QFont &font, int width) const
{
    // Heights depend on the wrap width, so a height request at a different width clears the whole
    // cache, width results included; width requests pass 0 and never clear it.
    if (what == Measure::height && width != m_measuredWidth) {
        m_measures.clear();
        m_measuredWidth = width;
    }
    // The font's key tells the parts apart; the text is the rest.
    QString key = font.key();
    // The letter keeps a width and a height of the same text and font from sharing one entry.
    key += what == Measure::width ? u'w' : u'h';
    key += text;
    const auto found = m_measures.constFind(key);
    if (found != m_measures.constEnd())
        return found.value();
    const QFontMetrics metrics(font);
    const int value = what == Measure::width
        ? metrics.horizontalAdvance(text)
        : metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
    m_measures.insert(key, value);
    return value;
}

AwayLogDelegate::Layout AwayLogDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                bool heightOnly) const
{
    Layout out;
    const Fonts &f = fonts();
    const QPalette &palette = option.palette;
    const QColor secondary = toneColor(TextTone::Secondary, palette);
    const QColor orange = systemColor(SystemColor::Orange, palette);
    const int left = option.rect.left() + sideMargin;
    const int inner = innerWidth(availableWidth(option));
    int y = option.rect.top();

    // Wrapped text is recorded even when only the height is wanted, because its height comes from
    // the same cached measure.
    const auto wrapped = [&](const QString &text, const QFont &font, const QColor &colour) {
        const int height = measure(Measure::height, text, font, inner);
        out.texts.append({QRect(left, y, inner, height), text, font, colour,
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap});
        y += height;
    };
    // One line, cut short when too long; its height alone when measuring.
    const auto single = [&](const QString &text, const QFont &font, const QColor &colour) {
        const QFontMetrics metrics(font);
        if (!heightOnly)
            out.texts.append({QRect(left, y, inner, metrics.height()), metrics.elidedText(text, Qt::ElideRight, inner),
                              font, colour});
        y += metrics.height();
    };

    // Headers and explanations are one wrapped text each; a header 18 pixels tall makes an entry
    // of 12 + 18 + 4 = 34 pixels.
    switch (kindOf(index)) {
    case AwayLogModel::EntryKind::header:
        y += headerTop;
        wrapped(index.data().toString(), f.header, secondary);
        out.height = y - option.rect.top() + headerBottom;
        return out;
    case AwayLogModel::EntryKind::explanation:
        wrapped(index.data().toString(), f.caption2, secondary);
        out.height = y - option.rect.top() + explanationBottom;
        return out;
    case AwayLogModel::EntryKind::row:
        break;
    }

    y += rowPadding;
    // Title line: name, the unknown-number badge, then the chip at the far end.
    const QFontMetrics chipMetrics(f.chip);
    const QString chipText = index.data(AwayLogModel::ChipLabelRole).toString();
    const QColor chip = chipColour(index, palette);
    // The title line is as tall as the larger of the name font and the padded chip, so the chip
    // and badge fit and are centred vertically in it.
    const int titleHeight = qMax(QFontMetrics(f.name).height(), chipMetrics.height() + 2 * capsuleVertical);
    const int chipWidth = measure(Measure::width, chipText, f.chip, 0) + 2 * chipPadding;
    // The chip sits against the right edge, and its width is the label's advance plus 7 pixels on
    // each side.
    const QRect chipRect(left + inner - chipWidth, y + (titleHeight - chipMetrics.height()) / 2 - capsuleVertical,
                         chipWidth, chipMetrics.height() + 2 * capsuleVertical);
    out.capsules.append({chipRect, chipText, f.chip, chip, withOpacity(chip, 0.15)});

    // The name gets the space to the left of the chip, minus a gap, and minus the badge and
    // another gap when the badge shows.
    int nameRoom = chipRect.left() - left - areaSpacing;
    const bool unknown = index.data(AwayLogModel::UnknownNumberRole).toBool();
    const QFontMetrics badgeMetrics(f.badge);
    const int badgeWidth = measure(Measure::width, unknownNumber, f.badge, 0) + 2 * badgePadding;
    if (unknown)
        nameRoom -= badgeWidth + areaSpacing;
    const QFontMetrics nameMetrics(f.name);
    // Measuring for height leaves the name empty, because only the title line's height matters;
    // the empty name then has zero width.
    const QString name = heightOnly ? QString()
                                    : nameMetrics.elidedText(index.data(AwayLogModel::NameRole).toString(),
                                                             Qt::ElideRight, qMax(20, nameRoom));
    const int nameWidth = heightOnly ? 0 : nameMetrics.horizontalAdvance(name);
    // One extra pixel keeps the elided name from being clipped by rounding.
    out.texts.append({QRect(left, y, nameWidth + 1, titleHeight), name, f.name, palette.color(QPalette::Text)});
    if (unknown) {
        // The badge follows the name directly, so a short name pulls it to the left.
        const QRect badgeRect(left + nameWidth + areaSpacing,
                              y + (titleHeight - badgeMetrics.height()) / 2 - capsuleVertical, badgeWidth,
                              badgeMetrics.height() + 2 * capsuleVertical);
        out.capsules.append({badgeRect, unknownNumber, f.badge, orange, withOpacity(orange, 0.16)});
    }
    y += titleHeight + lineSpacing;

    const QString handle = index.data(AwayLogModel::HandleLineRole).toString();
    if (!handle.isEmpty()) {
        single(handle, f.caption2, secondary);
        y += lineSpacing;
    }
    // The trigger line is always present and kept to one line; the handle line above it is
    // optional.
    single(index.data(AwayLogModel::TriggerLineRole).toString(), f.caption2, secondary);
    y += lineSpacing;
    const QString detail = index.data(AwayLogModel::DetailLineRole).toString();
    if (!detail.isEmpty()) {
        wrapped(detail, f.caption, index.data(AwayLogModel::DetailWarnsRole).toBool() ? orange : secondary);
        y += lineSpacing;
    }
    const QString body = index.data(AwayLogModel::BodyLineRole).toString();
    if (!body.isEmpty()) {
        wrapped(body, f.italic, secondary);
        y += lineSpacing;
    }

    // Only skipped rows carry a send area.
    if (index.data(AwayLogModel::SkippedRole).toBool()) {
        // The send area: a refusal or the button, then the last result.
        y += 2;
        const QFontMetrics small(f.caption2);
        int x = left;
        int areaHeight = small.height();
        const QString refusal = index.data(AwayLogModel::RefusalRole).toString();
        // A refusal takes the button's place: a clock symbol as tall as the caption line, then the
        // reason, cut to fit the rest of the line.
        if (!refusal.isEmpty()) {
            const int symbol = small.height();
            out.symbolRect = QRect(x, y, symbol, symbol);
            out.symbolColour = secondary;
            x += symbol + 4;
            const int w = qMin(measure(Measure::width, refusal, f.caption2, 0), left + inner - x);
            out.texts.append({QRect(x, y, w + 1, areaHeight), small.elidedText(refusal, Qt::ElideRight, w + 1),
                              f.caption2, secondary});
            x += w + areaSpacing;
        } else {
            const QString title = index.data(AwayLogModel::SendTitleRole).toString();
            out.buttonEnabled = index.data(AwayLogModel::SendEnabledRole).toBool();
            // The button is its title's advance plus 20 wide and the button font's height plus 8
            // tall, and the area grows to match. Its title is a white, centred text piece drawn
            // over the fill.
            out.button = QRect(x, y, measure(Measure::width, title, f.button, 0) + 20,
                               QFontMetrics(f.button).height() + 8);
            areaHeight = out.button.height();
            out.texts.append({out.button, title, f.button, Qt::white, Qt::AlignCenter});
            x = out.button.right() + 1 + areaSpacing;
        }
        const QString result = index.data(AwayLogModel::ResultLineRole).toString();
        // For example, with the right edge at 386 and the result starting at 109, a 300-pixel
        // result would end at 409, so it moves below the button.
        if (!result.isEmpty()) {
            if (x + measure(Measure::width, result, f.caption2, 0) > left + inner) {
                // Too long to sit beside the button: it takes its own line.
                y += areaHeight + lineSpacing;
                x = left;
                areaHeight = small.height();
            }
            out.texts.append({QRect(x, y, left + inner - x, areaHeight),
                              small.elidedText(result, Qt::ElideRight, left + inner - x), f.caption2, orange});
        }
        y += areaHeight;
    }
    // The bottom padding matches the rowPadding added at the top of the row.
    out.height = y - option.rect.top() + rowPadding;
    return out;
}

void AwayLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Drawing order matters: capsule and button fills first, then the symbol, then all text pieces
    // including the button title, and the capsule labels last.
    const Layout shape = layout(option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const Capsule &capsule : shape.capsules) {
        painter->setBrush(capsule.fill);
        const qreal radius = capsule.rect.height() / 2.0;
        painter->drawRoundedRect(QRectF(capsule.rect), radius, radius);
    }
    if (!shape.button.isNull()) {
        QColor green = systemColor(SystemColor::Green, option.palette);
        // A disabled button stays visible but faded to 0.45 opacity; editorEvent ignores clicks on
        // it.
        if (!shape.buttonEnabled)
            green = withOpacity(green, 0.45);
        painter->setBrush(green);
        painter->drawRoundedRect(QRectF(shape.button), 5, 5);
    }
    if (!shape.symbolRect.isNull()) {
        const QPixmap symbol = tintedSymbol(u"clock.badge.xmark", shape.symbolColour, shape.symbolRect.height(),
                                            painter->device()->devicePixelRatioF());
        painter->drawPixmap(shape.symbolRect, symbol);
    }
    for (const TextPiece &piece : shape.texts) {
        painter->setFont(piece.font);
        painter->setPen(piece.colour);
        painter->drawText(piece.rect, piece.flags, piece.text);
    }
    for (const Capsule &capsule : shape.capsules) {
        painter->setFont(capsule.font);
        painter->setPen(capsule.textColour);
        painter->drawText(capsule.rect, Qt::AlignCenter, capsule.text);
    }
    painter->restore();
}

QSize AwayLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Lays out at the origin with zero height, because only the width affects the height; the
    // returned width is the one the layout used.
    QStyleOptionViewItem measured = option;
    measured.rect = QRect(0, 0, availableWidth(option), 0);
    return {measured.rect.width(), layout(measured, index, true).height};
}

QRect AwayLogDelegate::sendButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Runs the full layout, so option must carry the row's real rect for the result to match where
    // the button was drawn.
    return layout(option, index).button;
}

bool AwayLogDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // Only a left-button release inside a row's enabled button emits sendRequested and consumes
    // the event; headers, explanations and all other clicks go to the base class.
    if (event->type() == QEvent::MouseButtonRelease && kindOf(index) == AwayLogModel::EntryKind::row) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Redone with this option so the button rectangle shares the view coordinates of the mouse
        // position.
        const Layout shape = layout(option, index);
        if (mouse->button() == Qt::LeftButton && shape.buttonEnabled
            && shape.button.contains(mouse->position().toPoint())) {
            Q_EMIT sendRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace velmo
