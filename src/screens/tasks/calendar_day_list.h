#pragma once

#include "records/calendar/cal_event.h"

#include <QWidget>

namespace velmo {

// The selected day's entries, one row each: a colour bar, the time label (an
// em dash without one) and the title, own entries in the primary colour and
// the store's in the secondary one. One widget paints every row, so a busy
// day costs no widget per entry. A click, or Return on the current row,
// opens an entry; the arrow keys move between rows.
class CalendarDayList final : public QWidget
{
    Q_OBJECT
public:
    explicit CalendarDayList(QWidget *parent = nullptr);

    void setEntries(const QList<CalEvent> &entries);
    const QList<CalEvent> &entries() const { return m_entries; }
    // What row i shows as the time.
    QString timeText(qsizetype row) const;
    // Where row i is drawn, in the list's coordinates.
    QRect rowRect(qsizetype row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void entryActivated(const velmo::CalEvent &entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int rowHeight() const;
    QFont timeFont() const;
    qsizetype rowAt(const QPoint &point) const;

    QList<CalEvent> m_entries;
    qsizetype m_pressed = -1;
    qsizetype m_current = 0;
};

} // namespace velmo
