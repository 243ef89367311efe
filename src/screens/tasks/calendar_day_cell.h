#pragma once

#include "screens/tasks/calendar_day_index.h"

#include <QAbstractButton>
#include <QDate>

namespace velmo {

// One cell of the month grid: the day's number over up to three dots, today
// in an accent circle, the selected day on a light accent ground. Without a
// date it is an empty filler that takes no clicks.
class CalendarDayCell final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CalendarDayCell(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    bool isToday() const { return m_today; }
    bool isSelectedDay() const { return m_selected; }
    const QList<CalendarDayIndex::Dot> &dots() const { return m_dots; }

    // An invalid date makes the cell a filler.
    void setDay(QDate date, bool today, bool selected, QList<CalendarDayIndex::Dot> dots);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QDate m_date;
    bool m_today = false;
    bool m_selected = false;
    QList<CalendarDayIndex::Dot> m_dots;
};

} // namespace velmo
