/*
 * Builds and drives one editable section row of the Velmo Plus editor. It holds a header with drag
 * handle, title, switch and remove button, a hint, an instruction field that grows with its text,
 * a preview button with a busy bar inside it, an error line and a preview box. setModule and
 * setPreview push state in with the switch's and field's signals blocked, so those two report only
 * the user's changes. A left-button press that moves far enough starts a move drag carrying the
 * module id as text. Drops are handed to the DropHandler, which decides whether anything moved.
 * The field's height is refitted whenever its laid-out size or its width changes.
 */
#include "screens/review/velmo_plus_row_p.h"

#include "records/uuid_text.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/velmo_plus_template_texts.h"
#include "screens/review/velmo_plus_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QAbstractTextDocumentLayout>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The field grows up to this many visual lines, then scrolls.
constexpr int maxFieldLines = 4;

QLabel *styledLabel(const QString &text, TextStyle style, TextEmphasis emphasis = {})
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    applyTextStyle(label, style, emphasis);
    return label;
}

} // namespace

VelmoPlusRow::VelmoPlusRow(const VelmoPlusModule &module, DropHandler onDrop, QWidget *parent)
    : RoundedPanel(accentFill(0.06), 12, 12, 8, parent)
    , m_module(module)
    , m_onDrop(std::move(onDrop))
{
    setObjectName(u"velmoPlusRow"_s);
    setOutlined(true);
    setAcceptDrops(true);
    auto *column = static_cast<QVBoxLayout *>(layout());

    auto *header = new QHBoxLayout;
    auto *handle = new SymbolView(u"line.3.horizontal"_s, 0);
    handle->setObjectName(u"dragHandle"_s);
    handle->setToolTip(u"Drag to reorder \u2014 this order is your velmo's section order"_s);
    applyTone(handle, TextTone::Tertiary);
    header->addWidget(handle);
    m_title = styledLabel(sectionTitle(module.template_), TextStyle::Subheadline, {QFont::Bold});
    // styledLabel turned wrapping on; the title turns it off again so it stays on one line.
    m_title->setWordWrap(false);
    applyAccentTone(m_title);
    header->addWidget(m_title);
    header->addStretch();
    m_switch = new QCheckBox;
    m_switch->setObjectName(u"enabledSwitch"_s);
    m_switch->setAccessibleName(sectionTitle(module.template_));
    // Each toggle is forwarded as enabledChanged. setModule blocks this, so changes it makes are
    // not reported.
    connect(m_switch, &QCheckBox::toggled, this, &VelmoPlusRow::enabledChanged);
    header->addWidget(m_switch);
    m_remove = new QToolButton;
    m_remove->setObjectName(u"removeButton"_s);
    m_remove->setAutoRaise(true);
    m_remove->setToolTip(u"Remove module"_s);
    m_remove->setAccessibleName(u"Remove module"_s);
    connect(m_remove, &QToolButton::clicked, this, &VelmoPlusRow::removeRequested);
    header->addWidget(m_remove);
    column->addLayout(header);

    auto *hintLabel = styledLabel(hint(module.template_), TextStyle::Caption);
    hintLabel->setObjectName(u"hint"_s);
    applyTone(hintLabel, TextTone::Secondary);
    column->addWidget(hintLabel);

    m_field = new QPlainTextEdit;
    m_field->setObjectName(u"instructionField"_s);
    const QString placeholder = defaultText(module.template_);
    // Custom templates have an empty default text, so they fall back to a generic prompt.
    m_field->setPlaceholderText(placeholder.isEmpty() ? u"Type your instruction\u2026"_s : placeholder);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setTabChangesFocus(true);
    // Drops on the field reorder rows, like drops anywhere on the row.
    m_field->setAcceptDrops(false);
    // A plain-text edit receives drops on its viewport, so both refuse them. The drag then reaches
    // the row.
    m_field->viewport()->setAcceptDrops(false);
    connect(m_field, &QPlainTextEdit::textChanged, this, &VelmoPlusRow::fieldEdited);
    // Any edit or rewrap that changes the laid-out document size refits the height.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &VelmoPlusRow::fitFieldHeight);
    // A new width rewraps the text.
    m_field->installEventFilter(this);
    column->addWidget(m_field);

    auto *previewLine = new QHBoxLayout;
    previewLine->setSpacing(10);
    m_previewButton = new QPushButton(u"Preview tomorrow"_s);
    m_previewButton->setObjectName(u"previewButton"_s);
    // The minimum size is measured while the label is present, so the button keeps its size when
    // the text is cleared during a preview.
    m_previewButton->setMinimumSize(m_previewButton->sizeHint());
    m_previewButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A layout inside the button places the progress bar over its face, inset 8 px horizontally
    // and 4 px vertically.
    auto *inButton = new QHBoxLayout(m_previewButton);
    inButton->setContentsMargins(8, 4, 8, 4);
    m_progress = new QProgressBar;
    m_progress->setObjectName(u"previewProgress"_s);
    // A range of 0 to 0 makes an indeterminate busy bar.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progress->hide();
    inButton->addWidget(m_progress);
    connect(m_previewButton, &QPushButton::clicked, this, &VelmoPlusRow::previewRequested);
    previewLine->addWidget(m_previewButton);
    m_error = styledLabel(QString(), TextStyle::Caption2);
    m_error->setObjectName(u"previewError"_s);
    m_error->hide();
    previewLine->addWidget(m_error, 1);
    column->addLayout(previewLine);

    // The fill is the secondary tone at 8% alpha, taken from whatever palette the panel passes in.
    m_previewBox = new RoundedPanel(
        [](const QPalette &palette) {
            QColor colour = toneColor(TextTone::Secondary, palette);
            colour.setAlphaF(0.08);
            return colour;
        },
        8, 10, 3);
    m_previewBox->setObjectName(u"previewBox"_s);
    m_previewBox->hide();
    column->addWidget(m_previewBox);

    // setModule fills the switch and field and sizes the field. setPreview({}) applies the idle
    // state: the preview button is disabled because canPreview defaults to false, there is no
    // error, and the box is hidden.
    setModule(module);
    setPreview({});
}

void VelmoPlusRow::setModule(const VelmoPlusModule &module)
{
    m_module = module;
    // A disabled module gets a fainter tint, 0.02 instead of 0.06.
    setFill(accentFill(module.enabled ? 0.06 : 0.02));
    const QSignalBlocker blockSwitch(m_switch);
    m_switch->setChecked(module.enabled);
    // The text is replaced only when it differs, so echoing back the user's own text leaves their
    // cursor alone. A replacement puts the cursor at the end.
    if (m_field->toPlainText() != module.blank) {
        const QSignalBlocker blockField(m_field);
        m_field->setPlainText(module.blank);
        m_field->moveCursor(QTextCursor::End);
    }
    // Refits even when the text was left as it was.
    fitFieldHeight();
}

void VelmoPlusRow::setPreview(const VelmoPlusRowPreview &preview)
{
    const QPalette colours = palette();
    // The trash icon is re-tinted with the current palette and pixel ratio on every call.
    m_remove->setIcon(QIcon(tintedSymbol(u"trash", systemColor(SystemColor::Red, colours), 16, devicePixelRatioF())));
    // The button is enabled only when a preview is possible and none is running.
    m_previewButton->setEnabled(preview.canPreview && !preview.running);
    // While running, the text and icon are cleared so only the progress bar shows inside the
    // button.
    m_previewButton->setText(preview.running ? QString() : u"Preview tomorrow"_s);
    m_previewButton->setIcon(preview.running ? QIcon() : symbolIcon(u"eye"));
    m_progress->setVisible(preview.running);

    m_error->setText(preview.error);
    applyColorTone(m_error, SystemColor::Orange);
    // The error line shows only when there is error text.
    m_error->setVisible(!preview.error.isEmpty());

    // The box is rebuilt whole (a preview has at most five lines), and while
    // hidden: lines added to a box on screen would only show on the next pass
    // of the event loop, leaving a finished preview blank until then.
    m_previewBox->hide();
    QLayout *box = m_previewBox->layout();
    clearLayout(box);
    // With no section, the box stays hidden and empty.
    if (!preview.section)
        return;
    QLabel *title = styledLabel(u"Preview"_s, TextStyle::Caption2, {QFont::Bold});
    applyTone(title, TextTone::Tertiary);
    box->addWidget(title);
    for (const QString &bullet : preview.section->bullets) {
        QLabel *line = styledLabel(u"\u2022 "_s + bullet, TextStyle::Caption);
        line->setObjectName(u"previewBullet"_s);
        box->addWidget(line);
    }
    m_previewBox->show();
}

void VelmoPlusRow::fieldEdited()
{
    const QString text = m_field->toPlainText();
    // Over-long text is replaced by the clamped text, with the cursor at the end. The blocker
    // stops that replacement from calling fieldEdited again.
    const QString clamped = VelmoPlusView::clampInstruction(text);
    if (clamped != text) {
        const QSignalBlocker block(m_field);
        m_field->setPlainText(clamped);
        m_field->moveCursor(QTextCursor::End);
    }
    m_module.blank = clamped;
    // The signal always carries the clamped text, never the raw input.
    emit blankEdited(clamped);
}

void VelmoPlusRow::fitFieldHeight()
{
    // Grows with its wrapped text from one line to four, then scrolls.
    QTextDocument *document = m_field->document();
    int wrapped = 0;
    // Counting stops once four lines are reached, so blocks beyond that are not laid out here.
    for (QTextBlock block = document->begin(); block.isValid() && wrapped < maxFieldLines; block = block.next()) {
        document->documentLayout()->blockBoundingRect(block); // lays the block out at the field's width
        // An empty block has no lines but still counts as one.
        wrapped += std::max(1, block.lineCount());
    }
    // Example: paragraphs wrapping to 3 and 2 lines count 5, which clamps to 4. An empty document
    // counts 1.
    const int lines = std::clamp(wrapped, 1, maxFieldLines);
    const QMargins margins = m_field->contentsMargins();
    // The height is lines times line spacing, plus the document margin, contents margins and frame
    // on both sides.
    const int height = lines * m_field->fontMetrics().lineSpacing()
        + 2 * int(m_field->document()->documentMargin()) + margins.top() + margins.bottom() + 2 * m_field->frameWidth();
    // A fixed height stops the column's layout from stretching or squeezing the field.
    m_field->setFixedHeight(height);
}

bool VelmoPlusRow::eventFilter(QObject *watched, QEvent *event)
{
    // Only a width change matters. The refit is queued so it runs after the field has handled the
    // resize and rewrapped at the new width.
    if (watched == m_field && event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->size().width() != static_cast<QResizeEvent *>(event)->oldSize().width())
        QMetaObject::invokeMethod(this, &VelmoPlusRow::fitFieldHeight, Qt::QueuedConnection);
    // The event is never consumed, so the field still handles it.
    return RoundedPanel::eventFilter(watched, event);
}

void VelmoPlusRow::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a drag. The position is kept to measure how far the pointer has
    // moved.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
    RoundedPanel::mousePressEvent(event);
}

void VelmoPlusRow::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts once the left button is still held and the Manhattan distance reaches the
    // platform's start-drag distance. Example: with a distance of 10, moving 6 right and 5 down
    // gives 11, which starts the drag.
    if (m_pressed && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed first, so one press starts at most one drag.
        m_pressed = false;
        // QDrag::exec runs its own event loop until the drop finishes.
        startDrag();
        return;
    }
    RoundedPanel::mouseMoveEvent(event);
}

void VelmoPlusRow::startDrag()
{
    auto *drag = new QDrag(this);
    auto *payload = new QMimeData;
    // The payload is only the module id as text. A drop handler receives it back as a one-item
    // list.
    payload->setText(uuidText(m_module.id));
    drag->setMimeData(payload);
    drag->setPixmap(dragImage());
    drag->exec(Qt::MoveAction);
}

QPixmap VelmoPlusRow::dragImage() const
{
    // The section's title on a translucent plate.
    const QFont font = textFont(TextStyle::Caption);
    const QString title = sectionTitle(m_module.template_);
    const QSize textSize = QFontMetrics(font).size(Qt::TextSingleLine, title);
    const qreal ratio = devicePixelRatioF();
    // The plate is the text size plus 6 px on each side. It is allocated in device pixels and then
    // tagged with the ratio, so it stays sharp on dense screens.
    QPixmap image((textSize + QSize(12, 12)) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(textSize + QSize(12, 12))), 6, 6);
    QColor backing = palette().color(QPalette::Window);
    backing.setAlphaF(0.85);
    painter.fillPath(plate, backing);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(6, 6), textSize), Qt::AlignCenter, title);
    return image;
}

void VelmoPlusRow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any text is accepted while hovering. Whether it names a row is decided only at the drop, by
    // the handler.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void VelmoPlusRow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void VelmoPlusRow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A drop without text reaches the handler as an empty list.
    const QStringList texts = data->hasText() ? QStringList{data->text()} : QStringList();
    // With no handler, or when the handler reports no move, the drop is ignored, so the source
    // sees it as not done.
    if (m_onDrop && m_onDrop(texts))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velmo
