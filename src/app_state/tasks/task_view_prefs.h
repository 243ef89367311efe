#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmo {

// The tasks list's view preferences, read afresh from user defaults on every
// call so a choice made in settings shows at the next drawing.
class TaskViewPrefs
{
public:
    enum class WeekView { off, sevenDays, weekdaysWeekend };
    enum class WeekStart { sunday, monday };

    // The choices in the order the settings screen offers them.
    static QList<WeekView> weekViews() { return {WeekView::off, WeekView::sevenDays, WeekView::weekdaysWeekend}; }
    static QList<WeekStart> weekStarts() { return {WeekStart::sunday, WeekStart::monday}; }
    static QString rawValue(WeekView view);
    static QString rawValue(WeekStart start);

    // "tasks.weekView"; anything but "off" and "sevenDays" is weekdaysWeekend.
    static WeekView weekView();
    static void setWeekView(WeekView view);
    // Whether "tasks.weekStart" holds exactly "monday".
    static bool weekStart();
};

// The manual order stored for a group under "tasks.order." and its id; empty
// when there is none or the stored value is not a list of texts. Until
// "dueToday" has an order of its own it reads the one of "urgent", which
// earlier versions shared between the two.
QStringList storedTaskOrder(const QString &groupId);
// Replaces the manual order stored for a group (and gives "dueToday" its own
// before "urgent" changes).
void storeTaskOrder(const QString &groupId, const QStringList &ids);

// "tasks.collapsed." and the section id; missing or not a Boolean is
// expanded. "dueToday" reads and is parted from "urgent" as orders are.
bool isTaskSectionCollapsed(const QString &sectionId);
void setTaskSectionCollapsed(const QString &sectionId, bool collapsed);

} // namespace velmo
