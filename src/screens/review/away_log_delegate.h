#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace velmo {

// Paints the entries of AwayLogModel: section headers, explanations and rows
// (name, badge, status chip, lines and the send area). Every text is drawn
// as plain text. A click on an enabled "Send anyway" button emits
// sendRequested; nothing else in a row reacts.
class AwayLogDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the send button of a row is drawn; empty when the row has none.
    QRect sendButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

Q_SIGNALS:
    void sendRequested(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Layout;
    // The fonts of every part, made once per application font.
    struct Fonts
    {
        QFont base;
        QFont header, name, chip, badge, caption, italic, caption2, button;
    };
    enum class Measure { width, height };

    // Where every part goes; heightOnly skips what the height does not need.
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index, bool heightOnly = false) const;
    const Fonts &fonts() const;
    // The advance of text on one line, or its height wrapped at width.
    // Kept per text: a window repeats the same reasons and replies
    // throughout, and every reload measures them again.
    int measure(Measure what, const QString &text, const QFont &font, int width) const;

    mutable Fonts m_fonts;
    mutable int m_measuredWidth = -1;
    mutable QHash<QString, int> m_measures;
};

} // namespace velmo
