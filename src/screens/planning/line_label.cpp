#include "screens/planning/line_label.h"

#include <QFontMetrics>

#include <algorithm>

namespace velmo {

namespace {

// Narrow enough to fit any row, wide enough to keep a word or two a line.
constexpr int narrowestWidth = 60;
constexpr int maxWidening = 64;

} // namespace

LineLabel::LineLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize LineLabel::sizeHint() const
{
    // The label's own wrapping may need a few pixels more than the text's
    // advance: widen until it keeps to one line.
    const int oneLine = heightForWidth(QWIDGETSIZE_MAX / 4);
    const QMargins margins = contentsMargins();
    int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin();
    for (int step = 0; step < maxWidening && heightForWidth(width) > oneLine; ++step)
        ++width;
    return {width, oneLine};
}

QSize LineLabel::minimumSizeHint() const
{
    const int width = std::min(sizeHint().width(), narrowestWidth);
    return {width, heightForWidth(width)};
}

} // namespace velmo
