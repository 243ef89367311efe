#include "screens/planning/status_item_list.h"

#include "screens/planning/status_item_delegate.h"
#include "screens/planning/status_item_model.h"

#include <QEvent>

#include <algorithm>

namespace velmo {

StatusItemList::StatusItemList(StatusItemModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_delegate(new StatusItemDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The sheet's column scrolls the rows; the list never does.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A fixed height would be the height at the width of the moment; the
    // column gives it the height for the width it lays it out at instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(m_model, &QAbstractItemModel::modelReset, this, &StatusItemList::remeasure);
}

int StatusItemList::heightForWidth(int width) const
{
    const auto cached = m_heights.constFind(width);
    if (cached != m_heights.cend())
        return *cached;
    const QMargins frame = contentsMargins();
    const int inner = width - frame.left() - frame.right();
    int height = frame.top() + frame.bottom();
    for (int row = 0, rows = m_model->rowCount(); row < rows; ++row)
        height += m_delegate->rowHeight(m_model->index(row, 0), font(), inner);
    // A window being resized asks at every width it passes through.
    if (m_heights.size() >= 16)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize StatusItemList::sizeHint() const
{
    // Laid out at the width it has; the column gives it its full width.
    const int width = std::max(this->width(), fontMetrics().averageCharWidth() * 20);
    return {width, heightForWidth(width)};
}

QSize StatusItemList::minimumSizeHint() const
{
    return {0, 0};
}

void StatusItemList::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        remeasure();
}

void StatusItemList::remeasure()
{
    m_heights.clear();
    updateGeometry();
}

} // namespace velmo
