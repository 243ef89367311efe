#include "screens/review/queue/item_sheet.h"

#include <QEvent>
#include <QLayout>

namespace velmo {

ItemSheet::ItemSheet(AppState &state, PendingItem item, int width, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
    , m_item(std::move(item))
    , m_width(width)
{
    setFixedWidth(width);
}

bool ItemSheet::run(const std::function<QCoro::Task<>()> &start)
{
    // Checked before the call is made: a task starts as it is created.
    if (m_running)
        return false;
    m_running = true;
    emit callStarted();
    awaitCall(this, start());
    return true;
}

QCoro::Task<> ItemSheet::awaitCall(QPointer<ItemSheet> self, QCoro::Task<> call)
{
    co_await call;
    if (!self)
        co_return;
    self->m_running = false;
    // Closed meanwhile: it says so only once.
    if (self->isVisible())
        self->accept();
    emit self->callFinished();
}

bool ItemSheet::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // The layout has taken in a change of what shows (a field that grew, a
    // row hidden): follow it.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

void ItemSheet::fitHeight()
{
    QLayout *column = layout();
    if (!column)
        return;
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(m_width)
                                                   : column->totalSizeHint().height();
    const QSize wanted(m_width, qMax(height, column->totalMinimumSize().height()));
    if (size() != wanted || minimumSize() != wanted || maximumSize() != wanted)
        setFixedSize(wanted);
}

} // namespace velmo
