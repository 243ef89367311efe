/*
 * Base dialog for planning sheets: a fixed-size window with a header row of symbol, title and Done
 * button, a divider, and a scroll area holding one vertical column of blocks. Subclasses add
 * blocks with addBlock or insertBlock and build them with the static helpers for cards, fills,
 * labels and columns. fitToLines sets a plain-text field's height from its wrapped line count.
 */
#include "screens/planning/planning_sheet.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/symbol_view.h"
#include "screens/planning/line_label.h"

#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr int headerInset = 18;

// The room the presenter's close control takes in the top trailing corner:
// its margin on both sides and its size, which follows the title-2 text.
int closeControlRoom()
{
    return 2 * ModalCloseButton::margin + QFontInfo(textFont(TextStyle::Title2)).pixelSize();
}

} // namespace

PlanningSheet::PlanningSheet(const QString &symbol, const QString &title, QSize size, DoneKey doneKey, QWidget *parent)
    : QDialog(parent)
    , m_done(new QPushButton(u"Done"_s))
    , m_scroll(new QScrollArea)
{
    setWindowTitle(title);
    setFixedSize(size);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QHBoxLayout;
    // The trailing inset is at least headerInset and grows when the close control needs more, so
    // that control does not cover the Done button.
    header->setContentsMargins(headerInset, 12, std::max(headerInset, closeControlRoom()), 12);
    header->setSpacing(6);
    auto *icon = new SymbolView(symbol, 0);
    icon->setObjectName(u"sheetSymbol"_s);
    applyTextStyle(icon, TextStyle::Title3, {QFont::Bold});
    applyAccentTone(icon);
    header->addWidget(icon);
    QLabel *titleLabel = plainLabel(title, TextStyle::Title3, {QFont::Bold});
    titleLabel->setObjectName(u"sheetTitle"_s);
    titleLabel->setWordWrap(false);
    applyAccentTone(titleLabel);
    header->addWidget(titleLabel);
    header->addStretch(1);
    m_done->setObjectName(u"doneButton"_s);
    if (doneKey == DoneKey::returnKey) {
        // As the default button, Done is pressed by Return.
        m_done->setDefault(true);
    } else {
        // A dialog closes on Escape by itself; Return is left to the sheet.
        m_done->setAutoDefault(false);
    }
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    page->addLayout(header);

    auto *divider = new QFrame;
    divider->setObjectName(u"divider"_s);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    applyTone(divider, TextTone::Quaternary);
    page->addWidget(divider);

    m_scroll->setObjectName(u"sheetScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the column's width follow the viewport, so labels wrap to it. With
    // the vertical bar always shown, the width does not change when the content starts to scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    content->setObjectName(u"sheetColumn"_s);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(14);
    // The trailing stretch keeps the blocks at the top; addBlock relies on it staying last.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);
}

void PlanningSheet::addBlock(QWidget *block)
{
    // Inserts just before the stretch. For example, with two blocks and the stretch, count is 3
    // and the new block goes in at index 2.
    insertBlock(m_column->count() - 1, block);
}

void PlanningSheet::insertBlock(int index, QWidget *block)
{
    // The index counts the stretch too, so an index past it places the block below the stretch.
    m_column->insertWidget(index, block);
}

RoundedPanel *PlanningSheet::card(RoundedPanel::Fill fill, int padding, int spacing)
{
    auto *panel = new RoundedPanel(std::move(fill), 10, padding, spacing);
    // Cards expand horizontally so they fill the column's width.
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return panel;
}

RoundedPanel::Fill PlanningSheet::colorFill(SystemColor colour, qreal opacity)
{
    // The colour is computed from whatever palette the panel passes in, so it follows palette
    // changes instead of being fixed once.
    return [colour, opacity](const QPalette &palette) { return withOpacity(systemColor(colour, palette), opacity); };
}

QLabel *PlanningSheet::lineLabel(const QString &text, TextStyle style, TextEmphasis emphasis)
{
    auto *label = new LineLabel(text);
    applyTextStyle(label, style, emphasis);
    return label;
}

QLabel *PlanningSheet::plainLabel(const QString &text, TextStyle style, TextEmphasis emphasis)
{
    auto *label = new QLabel(text);
    // Plain text format shows the text literally, with no rich-text markup read from it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, style, emphasis);
    return label;
}

QWidget *PlanningSheet::column(int spacing)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

void PlanningSheet::fitToLines(QPlainTextEdit *field, int maxLines)
{
    const QFontMetrics metrics(field->font());
    int lines = 0;
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, maxLines);
    const QMargins margins = field->contentsMargins();
    // For example, 3 lines at 17 px spacing with zero margins and a document margin of 4 give 3 *
    // 17 + 0 + 8 + 2 = 61.
    const int frame = margins.top() + margins.bottom() + int(2 * field->document()->documentMargin()) + 2;
    field->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

} // namespace velmo
