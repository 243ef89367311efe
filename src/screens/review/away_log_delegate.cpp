#include "screens/review/away_log_delegate.h"

#include "screens/common/brand_accent.h"
#include "screens/common/symbols.h"
#include "screens/common/text_styles.h"
#include "screens/review/away_log_model.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr int sideMargin = 14;
constexpr int rowPadding = 5;
constexpr int lineSpacing = 3;
constexpr int areaSpacing = 8;

struct TextPiece
{
    QRect rect;
    QString text;
    QFont font;
    QColor colour;
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
};

struct Capsule
{
    QRect rect;
    QString text;
    QFont font;
    QColor textColour;
    QColor fill;
};

QColor chipColour(const QModelIndex &index, const QPalette &palette)
{
    const int colour = index.data(AwayLogModel::ChipColorRole).toInt();
    return colour < 0 ? toneColor(TextTone::Secondary, palette) : systemColor(SystemColor(colour), palette);
}

int availableWidth(const QStyleOptionViewItem &option)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(option.widget))
        return area->viewport()->width();
    return 600;
}

} // namespace

struct AwayLogDelegate::Layout
{
    int height = 0;
    QList<TextPiece> texts;
    QList<Capsule> capsules;
    QRect symbolRect;
    QColor symbolColour;
    QRect button;
    QString buttonTitle;
    bool buttonEnabled = false;
};

AwayLogDelegate::Layout AwayLogDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout out;
    const QPalette &palette = option.palette;
    const QColor secondary = toneColor(TextTone::Secondary, palette);
    const QColor orange = systemColor(SystemColor::Orange, palette);
    const int width = availableWidth(option);
    const int left = option.rect.left() + sideMargin;
    const int inner = qMax(80, width - 2 * sideMargin);
    int y = option.rect.top();

    // Adds a text that wraps within the row; returns its height.
    const auto wrapped = [&](const QString &text, const QFont &font, const QColor &colour) {
        const QRect bounds = QFontMetrics(font).boundingRect(QRect(left, y, inner, 10000),
                                                             Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
        out.texts.append({QRect(left, y, inner, bounds.height()), text, font, colour,
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere});
        y += bounds.height();
    };

    const auto kind = AwayLogModel::EntryKind(index.data(AwayLogModel::KindRole).toInt());
    if (kind == AwayLogModel::EntryKind::header) {
        y += 12;
        wrapped(index.data().toString(), textFont(TextStyle::Subheadline, {QFont::DemiBold}), secondary);
        out.height = y - option.rect.top() + 4;
        return out;
    }
    if (kind == AwayLogModel::EntryKind::explanation) {
        wrapped(index.data().toString(), textFont(TextStyle::Caption2), secondary);
        out.height = y - option.rect.top() + 6;
        return out;
    }

    y += rowPadding;
    // Title line: name, the unknown-number badge, then the chip at the far end.
    const QFont nameFont = textFont(TextStyle::Callout, {QFont::Medium});
    const QFont chipFont = textFont(TextStyle::Caption2, {QFont::Bold});
    const QFont badgeFont = textFont(TextStyle::Caption2, {QFont::DemiBold});
    const QFontMetrics chipMetrics(chipFont);
    const QString chipText = index.data(AwayLogModel::ChipLabelRole).toString();
    const QColor chip = chipColour(index, palette);
    const int titleHeight = qMax(QFontMetrics(nameFont).height(), chipMetrics.height() + 4);
    const int chipWidth = chipMetrics.horizontalAdvance(chipText) + 14;
    const QRect chipRect(left + inner - chipWidth, y + (titleHeight - chipMetrics.height() - 4) / 2, chipWidth,
                         chipMetrics.height() + 4);
    out.capsules.append({chipRect, chipText, chipFont, chip, withOpacity(chip, 0.15)});

    int nameRoom = chipRect.left() - left - areaSpacing;
    QRect badgeRect;
    if (index.data(AwayLogModel::UnknownNumberRole).toBool()) {
        const QFontMetrics badgeMetrics(badgeFont);
        const QString badge = u"unknown number"_s;
        const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 12;
        nameRoom -= badgeWidth + areaSpacing;
        badgeRect = QRect(0, y + (titleHeight - badgeMetrics.height() - 4) / 2, badgeWidth, badgeMetrics.height() + 4);
        out.capsules.append({badgeRect, badge, badgeFont, orange, withOpacity(orange, 0.16)});
    }
    const QFontMetrics nameMetrics(nameFont);
    const QString name = nameMetrics.elidedText(index.data(AwayLogModel::NameRole).toString(), Qt::ElideRight,
                                                qMax(20, nameRoom));
    const int nameWidth = nameMetrics.horizontalAdvance(name);
    out.texts.append({QRect(left, y, nameWidth + 1, titleHeight), name, nameFont, palette.color(QPalette::Text)});
    if (!badgeRect.isNull())
        out.capsules.last().rect.moveLeft(left + nameWidth + areaSpacing);
    y += titleHeight + lineSpacing;

    const QFont caption2 = textFont(TextStyle::Caption2);
    const QFont caption = textFont(TextStyle::Caption);
    const auto line = [&](int role, const QFont &font, const QColor &colour) {
        const QString text = index.data(role).toString();
        if (text.isEmpty())
            return;
        wrapped(text, font, colour);
        y += lineSpacing;
    };
    line(AwayLogModel::HandleLineRole, caption2, secondary);
    line(AwayLogModel::TriggerLineRole, caption2, secondary);
    line(AwayLogModel::DetailLineRole, caption,
         index.data(AwayLogModel::DetailWarnsRole).toBool() ? orange : secondary);
    QFont italic = caption;
    italic.setItalic(true);
    line(AwayLogModel::BodyLineRole, italic, secondary);

    if (index.data(AwayLogModel::SkippedRole).toBool()) {
        // The send area: a refusal or the button, then the last result.
        y += 2;
        const QFontMetrics small(caption2);
        int x = left;
        int areaHeight = small.height();
        const QString refusal = index.data(AwayLogModel::RefusalRole).toString();
        if (!refusal.isEmpty()) {
            const int symbol = small.height();
            out.symbolRect = QRect(x, y, symbol, symbol);
            out.symbolColour = secondary;
            x += symbol + 4;
            const QString shown = small.elidedText(refusal, Qt::ElideRight, left + inner - x);
            const int w = small.horizontalAdvance(shown);
            out.texts.append({QRect(x, y, w + 1, areaHeight), shown, caption2, secondary});
            x += w + areaSpacing;
        } else {
            const QFont buttonFont = textFont(TextStyle::Caption, {QFont::DemiBold});
            const QFontMetrics buttonMetrics(buttonFont);
            out.buttonTitle = index.data(AwayLogModel::SendTitleRole).toString();
            out.buttonEnabled = index.data(AwayLogModel::SendEnabledRole).toBool();
            out.button = QRect(x, y, buttonMetrics.horizontalAdvance(out.buttonTitle) + 20, buttonMetrics.height() + 8);
            areaHeight = out.button.height();
            out.texts.append({out.button, out.buttonTitle, buttonFont, Qt::white, Qt::AlignCenter});
            x = out.button.right() + 1 + areaSpacing;
        }
        const QString result = index.data(AwayLogModel::ResultLineRole).toString();
        if (!result.isEmpty()) {
            const int w = small.horizontalAdvance(result);
            if (x + w > left + inner) {
                // Too long to sit beside the button: it takes its own line.
                y += areaHeight + lineSpacing;
                x = left;
                areaHeight = small.height();
            }
            const QString shown = small.elidedText(result, Qt::ElideRight, left + inner - x);
            out.texts.append({QRect(x, y, left + inner - x, areaHeight), shown, caption2, orange});
        }
        y += areaHeight;
    }
    out.height = y - option.rect.top() + rowPadding;
    return out;
}

void AwayLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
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
    QStyleOptionViewItem measured = option;
    measured.rect = QRect(0, 0, availableWidth(option), 0);
    return {measured.rect.width(), layout(measured, index).height};
}

QRect AwayLogDelegate::sendButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return layout(option, index).button;
}

bool AwayLogDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Layout shape = layout(option, index);
        if (mouse->button() == Qt::LeftButton && shape.buttonEnabled && shape.button.contains(mouse->position().toPoint())) {
            Q_EMIT sendRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace velmo
