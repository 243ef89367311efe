/*
 * Shows the debug log lines in a selectable, monospaced, plain-text label inside a scrolling
 * rounded well, under a header with Refresh, Copy and Clear buttons and a note. Refresh and Clear
 * go through showLines, which stores the lines and sets the label text. Copy reads the stored log
 * afresh rather than the lines on screen. makeSheet wraps one view in a dialog that deletes
 * itself, with a close button.
 */
#include "screens/settings/groups/logs_settings_view.h"

#include "foundation/debug_log.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/style/text_styles.h"

#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The faint rounded well behind the lines.
class LogWell : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Paints on the viewport, where the content is drawn, then lets the base class paint. The
        // constructor switches off the viewport's own fill so this fill shows through.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(viewport()->rect()), 6, 6);
        // The fill is the quaternary text tone at 30% opacity, inside a rectangle rounded by 6
        // points.
        painter.fillPath(path, withOpacity(toneColor(TextTone::Quaternary, palette()), 0.3));
        QScrollArea::paintEvent(event);
    }
};

} // namespace

LogsSettingsView::LogsSettingsView(const QStringList &lines, QWidget *parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
{
    setObjectName(u"LogsSettingsView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(u"Diagnostics"_s, this);
    applyTextStyle(title, TextStyle::Headline);
    header->addWidget(title);
    header->addStretch(1);
    struct Action
    {
        QString title;
        void (LogsSettingsView::*slot)();
    };
    // Each button's object name is "log" plus its title: logRefresh, logCopy and logClear.
    for (const Action &action : {Action{u"Refresh"_s, &LogsSettingsView::refresh},
                                 Action{u"Copy"_s, &LogsSettingsView::copy},
                                 Action{u"Clear"_s, &LogsSettingsView::clear}}) {
        auto *button = new QPushButton(action.title, this);
        button->setObjectName(u"log"_s + action.title);
        connect(button, &QPushButton::clicked, this, action.slot);
        header->addWidget(button);
    }
    // Room for the sheet's close button in the corner.
    header->addSpacing(28);
    column->addLayout(header);

    auto *note = new QLabel(u"Scan results, timings, and errors. Never contains message content."_s, this);
    applyTextStyle(note, TextStyle::Caption);
    applyTone(note, TextTone::Secondary);
    column->addWidget(note);

    auto *well = new LogWell(this);
    well->setObjectName(u"logScroll"_s);
    well->setFrameShape(QFrame::NoFrame);
    well->setWidgetResizable(true);
    // The vertical bar always shows, so the text width stays the same whether or not the log
    // overflows.
    well->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    well->viewport()->setAutoFillBackground(false);
    m_text->setObjectName(u"logText"_s);
    // Plain text, so log lines that contain markup characters show as written.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setContentsMargins(6, 6, 6, 6);
    m_text->setAutoFillBackground(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Uses the system fixed-width font at the caption style's point size.
    mono.setPointSizeF(textFont(TextStyle::Caption).pointSizeF());
    m_text->setFont(mono);
    well->setWidget(m_text);
    column->addWidget(well, 1);

    showLines(lines);
}

QDialog *LogsSettingsView::makeSheet(QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(u"logSheet"_s);
    sheet->setWindowTitle(u"Diagnostics"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(sheet);
    // The view reads the stored log once here. After that it changes only when a button is
    // pressed.
    column->addWidget(new LogsSettingsView(debugLogLines(), sheet));
    sheet->resize(520, 420);
    // The close button is not added to the layout; the header's 28-point spacing leaves room for
    // it.
    new ModalCloseButton(sheet);
    return sheet;
}

void LogsSettingsView::refresh()
{
    showLines(debugLogLines());
}

void LogsSettingsView::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Clears the clipboard first, then sets the stored lines joined one per line. This is the log
    // stored now, which may differ from what is shown until Refresh.
    clipboard->clear();
    clipboard->setText(debugLogLines().join(u'\n'));
}

void LogsSettingsView::clear()
{
    // Empties the stored log first, then shows an empty list, which reads "No logs yet."
    clearDebugLog();
    showLines({});
}

void LogsSettingsView::showLines(const QStringList &lines)
{
    m_lines = lines;
    // The label shows a placeholder when the list is empty, but m_lines stays empty, so lines()
    // never returns the placeholder.
    m_text->setText(lines.isEmpty() ? u"No logs yet."_s : lines.join(u'\n'));
}

} // namespace velmo
