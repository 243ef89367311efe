/*
 * Builds the expanded detail for one pending item: a column of label-over-value field rows, an
 * optional conversation block and a flat edit button whose click is passed on as editRequested.
 * The item is copied in at construction. Later, only the title and sender labels change, through
 * setTexts, and setConversation swaps the conversation block. Both emit heightChanged, and
 * heightForWidth reports the column's height for the card delegate to reserve. fields(),
 * loadingText() and conversationLines() read the shown texts back through the object names given
 * when the widgets are built.
 */
#include "screens/review/queue/review_item_detail.h"

#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/queue/review_queue_texts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Plain-text format keeps message and contact text from being read as rich text; word wrap lets
// the label grow taller at narrow widths.
QLabel *plainLabel(const QString &text, TextStyle style, TextTone tone, TextEmphasis emphasis = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, style, emphasis);
    applyTone(label, tone);
    return label;
}

// A bare vertical box with no margins; callers add to it through layout().
QWidget *stack(int spacing)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

ReviewItemDetail::ReviewItemDetail(const PendingItem &item, const Texts &texts, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_column(new QVBoxLayout(this))
    , m_edit(new QPushButton(symbolIcon(u"square.and.pencil"), u"Edit && route"_s))
{
    setObjectName(u"reviewItemDetail"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(5);

    // The title and sender rows hand out their value labels for setTexts to rewrite; a suggested
    // title takes precedence over the card's title.
    m_column->addWidget(fieldRow(u"Title"_s, item.suggestedTitle.value_or(texts.title), &m_title));
    // The when row appears only when whenField yields a label and value pair.
    if (const auto when = reviewqueue::whenField(item))
        m_column->addWidget(fieldRow(when->first, when->second));
    if (item.suggestedNotes && !item.suggestedNotes->isEmpty())
        m_column->addWidget(fieldRow(u"Notes"_s, *item.suggestedNotes));
    if (!item.rawContent.isEmpty())
        m_column->addWidget(fieldRow(u"Message"_s, item.rawContent));
    m_column->addWidget(fieldRow(u"Sender"_s, texts.sender, &m_sender));
    m_column->addWidget(fieldRow(u"Confidence"_s, reviewqueue::confidenceText(texts.confidence)));

    m_edit->setObjectName(u"editAndRoute"_s);
    m_edit->setFlat(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    applyTextStyle(m_edit, TextStyle::Caption, {QFont::DemiBold});
    applyAccentTone(m_edit);
    // A 2-pixel gap separates the fields from the button; setConversation finds its insert
    // position from the button's index.
    m_column->addSpacing(2);
    m_column->addWidget(m_edit, 0, Qt::AlignLeft);
    connect(m_edit, &QPushButton::clicked, this, &ReviewItemDetail::editRequested);

    // Starts in the not-yet-read state, which shows the loading line only when the item has a
    // source id.
    setConversation(std::nullopt);
}

void ReviewItemDetail::setTexts(const Texts &texts)
{
    // Returns early when neither shown text would change, so repeated loads do not emit
    // heightChanged.
    const QString title = m_item.suggestedTitle.value_or(texts.title);
    if (m_title->text() == title && m_sender->text() == texts.sender)
        return;
    m_title->setText(title);
    m_sender->setText(texts.sender);
    emit heightChanged();
}

// Field names are upper-cased before display, and values can be selected with the mouse. fields()
// finds rows by these object names, so it reports every row built here, including the conversation
// fallback.
QWidget *ReviewItemDetail::fieldRow(const QString &label, const QString &value, QLabel **valueLabel)
{
    QWidget *row = stack(1);
    row->setObjectName(u"fieldRow"_s);
    QLabel *title = plainLabel(label.toUpper(), TextStyle::Caption2, TextTone::Tertiary, {QFont::DemiBold});
    title->setObjectName(u"fieldLabel"_s);
    QLabel *text = plainLabel(value, TextStyle::Caption, TextTone::Secondary);
    text->setObjectName(u"fieldValue"_s);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (valueLabel)
        *valueLabel = text;
    row->layout()->addWidget(title);
    row->layout()->addWidget(text);
    return row;
}

void ReviewItemDetail::setConversation(const std::optional<QStringList> &lines)
{
    const bool hasSource = m_item.sourceId && !m_item.sourceId->isEmpty();
    QWidget *next = nullptr;
    // No list means not read yet: a loading line if there is a source, otherwise no block. A
    // non-empty list becomes a heading and one line per entry; an empty list becomes a field row
    // explaining why there is nothing.
    if (!lines) {
        if (hasSource) {
            QLabel *loading = plainLabel(u"Loading conversation…"_s, TextStyle::Caption2, TextTone::Tertiary);
            loading->setObjectName(u"conversationLoading"_s);
            next = loading;
        }
    } else if (!lines->isEmpty()) {
        next = stack(1);
        next->setObjectName(u"conversation"_s);
        next->layout()->addWidget(
            plainLabel(u"CONVERSATION"_s, TextStyle::Caption2, TextTone::Tertiary, {QFont::DemiBold}));
        for (const QString &line : *lines) {
            auto *text = new QLabel(line);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            applyTone(text, TextTone::Secondary);
            text->setObjectName(u"conversationLine"_s);
            // The caption's size in the fixed-width family. Set through the
            // style sheet, which the program's sheet would otherwise override.
            const QFont caption2 = textFont(TextStyle::Caption2, font());
            const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            text->setStyleSheet(u"font-family: \"%1\", monospace; font-size: %2pt;"_s.arg(family).arg(
                caption2.pointSizeF() > 0 ? caption2.pointSizeF() : 8.0));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            next->layout()->addWidget(text);
        }
    } else {
        next = fieldRow(u"Conversation"_s,
                        hasSource ? u"Couldn't load — the message may be older than Messages keeps, or the Messages "
                                    u"database isn't readable."_s
                                  : u"Not available for this item."_s);
    }
    // The conversation sits between the confidence and the button.
    const int at = m_column->indexOf(m_edit) - 1;
    // The previous block is removed and deleted before the new one goes in, so the column holds at
    // most one conversation block.
    if (m_conversation) {
        m_column->removeWidget(m_conversation);
        delete m_conversation;
    }
    m_conversation = next;
    if (next)
        m_column->insertWidget(at, next);
    // Emitted on every call, even when the block looks the same as before.
    emit heightChanged();
}

int ReviewItemDetail::heightForWidth(int width) const
{
    // The column has no margins, so this is the height of the rows, spacings and button at that
    // width.
    return m_column->totalHeightForWidth(width);
}

QList<std::pair<QString, QString>> ReviewItemDetail::fields() const
{
    QList<std::pair<QString, QString>> result;
    // Relies on the object names set in fieldRow; a row missing either label would give a null
    // pointer here.
    for (QWidget *row : findChildren<QWidget *>(u"fieldRow"_s)) {
        const auto *label = row->findChild<QLabel *>(u"fieldLabel"_s);
        const auto *value = row->findChild<QLabel *>(u"fieldValue"_s);
        result.append({label->text(), value->text()});
    }
    return result;
}

QString ReviewItemDetail::loadingText() const
{
    // Only the loading line is a QLabel; the line list and the fallback row are plain widgets, so
    // the cast fails for them.
    const auto *loading = qobject_cast<QLabel *>(m_conversation);
    return loading && loading->objectName() == u"conversationLoading" ? loading->text() : QString();
}

QStringList ReviewItemDetail::conversationLines() const
{
    QStringList lines;
    // The object name separates the line list from the loading line and the fallback row.
    if (!m_conversation || m_conversation->objectName() != u"conversation")
        return lines;
    for (const QLabel *label : m_conversation->findChildren<QLabel *>(u"conversationLine"_s))
        lines.append(label->text());
    return lines;
}

} // namespace velmo
