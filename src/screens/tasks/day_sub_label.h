#pragma once

#include "app_state/tasks/day_subsection.h"

#include <QWidget>

class QLabel;

namespace velmo {

class CapsuleLabel;

// The label over one day of a week-view section: the day's title, a "Today"
// badge on today, and the number of its rows when it has any. No actions.
class DaySubLabel : public QWidget
{
    Q_OBJECT
public:
    explicit DaySubLabel(const DaySubsection &day = {}, QWidget *parent = nullptr);

    const DaySubsection &day() const { return m_day; }
    void setDay(const DaySubsection &day);

private:
    DaySubsection m_day;
    QLabel *m_title;
    CapsuleLabel *m_todayBadge;
    QLabel *m_count;
};

} // namespace velmo
