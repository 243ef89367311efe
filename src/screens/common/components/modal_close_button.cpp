/*
 * Keeps a circled-cross tool button in one corner of its dialog and turns a click or the Escape
 * key into the dialog's reject. The constructor sizes the button from the Title2 text style,
 * connects both triggers and installs the button as an event filter on the dialog. After that,
 * each resize, show or layout-direction change of the dialog places the button again inside a
 * margin-inset area and raises it above the dialog's other children. Painting draws only the
 * tinted symbol, whose colour follows press and hover.
 */
#include "screens/common/components/modal_close_button.h"

#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"

#include <QDialog>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QShortcut>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

ModalCloseButton::ModalCloseButton(QDialog *dialog, Qt::Alignment alignment)
    : QToolButton(dialog)
    , m_dialog(dialog)
    , m_alignment(alignment)
{
    setObjectName(u"modalCloseButton"_s);
    setToolTip(tr("Close"));
    setAccessibleName(tr("Close"));
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    // The button is a square whose side is the pixel size of the Title2 font, so it scales with
    // that text style.
    const int side = symbolSize();
    setFixedSize(side, side);

    connect(this, &QToolButton::clicked, dialog, &QDialog::reject);
    // A shortcut rather than the dialog's own key handling, so a child that
    // keeps Escape to itself cannot stop the sheet from closing.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, dialog, &QDialog::reject);

    dialog->installEventFilter(this);
    place();
    raise();
}

int ModalCloseButton::symbolSize() const
{
    return QFontInfo(textFont(TextStyle::Title2)).pixelSize();
}

bool ModalCloseButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutDirectionChange:
            place();
            raise();
            break;
        default:
            break;
        }
    }
    // The base result is returned, so every dialog event still reaches the dialog.
    return QToolButton::eventFilter(watched, event);
}

void ModalCloseButton::place()
{
    const QRect area = m_dialog->rect().adjusted(margin, margin, -margin, -margin);
    // alignedRect mirrors the alignment for a right-to-left dialog. Trailing means the right edge
    // in left-to-right layouts and the left edge in right-to-left ones.
    setGeometry(QStyle::alignedRect(m_dialog->layoutDirection(), m_alignment, size(), area));
}

void ModalCloseButton::paintEvent(QPaintEvent *)
{
    QColor colour = toneColor(TextTone::Secondary, palette());
    if (isDown())
        colour = toneColor(TextTone::Primary, palette());
    else if (underMouse())
        colour.setAlphaF(qMin(1.0f, colour.alphaF() * 1.4f));
    const int side = qMin(width(), height());
    QPainter painter(this);
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                       tintedSymbol(u"xmark.circle.fill", colour, side, devicePixelRatioF()));
}

} // namespace velmo
