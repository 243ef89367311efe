/*
 * Sizes a frameless plain-text editor for sheets so that its preferred height is three lines of
 * its font or the given minimum, whichever is larger.
 */
#include "screens/review/queue/sheet_text_edit_p.h"

namespace velmo {

SheetTextEdit::SheetTextEdit(int minimumHeight, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_minimumHeight(minimumHeight)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setMinimumHeight(minimumHeight);
}

QSize SheetTextEdit::sizeHint() const
{
    // The document margin is added at top and bottom.
    const int lines = 3 * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin());
    return {QPlainTextEdit::sizeHint().width(), qMax(m_minimumHeight, lines)};
}

} // namespace velmo
