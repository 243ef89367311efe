/*
 * A list view for the review queue that works with ReviewCardDelegate to turn clicks on painted
 * chips into chipClicked, to report double clicks on a card and to let the screen's own keys reach
 * its shortcuts. Chip hits are found by asking the delegate with an option built from the row's
 * visual rectangle. A chip click needs the press and the release on the same chip of the same row,
 * with m_pressed holding the press in between. The chips are also listed as painted controls for
 * accessibility.
 */
#include "screens/review/queue/review_queue_list_p.h"

#include <QKeyEvent>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace velmo {

ReviewQueueList::ReviewQueueList(QWidget *parent)
    : QListView(parent)
{
    setObjectName(u"reviewQueueList"_s);
    // Several rows can be selected at once, and whole rows select.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are never edited from the keyboard or mouse; the detail widget is placed through the
    // delegate's updateEditorGeometry.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Cards paint their own selection.
    viewport()->setAutoFillBackground(false);
    PaintedControls::installAccessibility();
}

bool ReviewQueueList::isScreenKey(const QKeyEvent *event)
{
    // Any modifier other than the keypad one disqualifies the key, so Ctrl+C stays with the list,
    // while Enter on the keypad still counts.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_C:
    case Qt::Key_E:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool ReviewQueueList::event(QEvent *event)
{
    // Never claim the screen's keys before its shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && isScreenKey(static_cast<QKeyEvent *>(event))) {
        // Ignoring the override while reporting it handled lets the window's shortcuts take the
        // key.
        event->ignore();
        return true;
    }
    return QListView::event(event);
}

void ReviewQueueList::keyPressEvent(QKeyEvent *event)
{
    // A held key repeats here once its shortcut has fired: it must not
    // toggle the selection or search the rows either.
    if (isScreenKey(event)) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

ReviewCardDelegate *ReviewQueueList::cardDelegate() const
{
    return qobject_cast<ReviewCardDelegate *>(itemDelegate());
}

QRect ReviewQueueList::chipRect(const QModelIndex &index, ReviewCardDelegate::Chip chip) const
{
    ReviewCardDelegate *delegate = cardDelegate();
    if (!delegate || !index.isValid())
        return {};
    // The option is built as the view builds it, with the row's visual rectangle, so the delegate
    // finds the same chip rectangles it painted.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate->chipRect(option, index, chip);
}

namespace {
constexpr ReviewCardDelegate::Chip chips[] = {ReviewCardDelegate::Chip::accept, ReviewCardDelegate::Chip::dismiss,
                                              ReviewCardDelegate::Chip::more};
}

// One control per chip in enum order, named with the chip's text and placed at its current
// rectangle.
QList<PaintedControl> ReviewQueueList::paintedControls(const QModelIndex &index) const
{
    QList<PaintedControl> controls;
    for (ReviewCardDelegate::Chip chip : chips) {
        controls.append({ReviewCardDelegate::chipText(chip), {}, chipRect(index, chip)});
    }
    return controls;
}

void ReviewQueueList::pressPaintedControl(const QModelIndex &index, int control)
{
    // control is a position in chips; anything outside 0 to 2 or on an invalid row is ignored.
    if (index.isValid() && control >= 0 && control < int(std::size(chips)))
        emit chipClicked(index, chips[control]);
}

std::optional<ReviewCardDelegate::Chip> ReviewQueueList::chipAt(const QPoint &pos, QModelIndex *index) const
{
    ReviewCardDelegate *delegate = cardDelegate();
    *index = indexAt(pos);
    // Also reports the row under pos through index, even when no chip is hit.
    if (!delegate || !index->isValid())
        return std::nullopt;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(*index);
    return delegate->chipAt(option, *index, pos);
}

void ReviewQueueList::mousePressEvent(QMouseEvent *event)
{
    QModelIndex index;
    // A press on a chip never reaches QListView, so it leaves the selection as it was.
    const std::optional<ReviewCardDelegate::Chip> chip = chipAt(event->position().toPoint(), &index);
    if (!chip) {
        m_pressed.reset();
        QListView::mousePressEvent(event);
        return;
    }
    // Only a left press is remembered, yet any press on a chip is consumed.
    if (event->button() == Qt::LeftButton)
        m_pressed = std::pair{QPersistentModelIndex(index), *chip};
    event->accept();
}

void ReviewQueueList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // On a chip the second press of a double click is a press of its own.
    QModelIndex index;
    // Forwarding to mousePressEvent records the second press, so the release that follows can
    // still click the chip.
    if (chipAt(event->position().toPoint(), &index)) {
        mousePressEvent(event);
        return;
    }
    // Anywhere else on a card, also while it grows by its detail.
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // indexAt covers the whole row, so the detail area of an expanded card counts too.
        event->accept();
        emit cardDoubleClicked(index);
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ReviewQueueList::mouseReleaseEvent(QMouseEvent *event)
{
    // The pending press is cleared on every release, whatever follows.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    if (!pressed) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    QModelIndex index;
    const std::optional<ReviewCardDelegate::Chip> chip = chipAt(event->position().toPoint(), &index);
    event->accept();
    // Dragging off the chip, onto another chip or onto another row before releasing cancels the
    // click.
    if (chip && *chip == pressed->second && pressed->first == index && event->button() == Qt::LeftButton)
        emit chipClicked(index, *chip);
}

void ReviewQueueList::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // Signalled after the base class has handled the change, so listeners see the new font.
    if (event->type() == QEvent::FontChange)
        emit fontChanged();
}

} // namespace velmo
