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
// when there is none or the stored value is not a list of texts.
QStringList storedTaskOrder(const QString &groupId);
// Replaces the manual order stored for a group.
void storeTaskOrder(const QString &groupId, const QStringList &ids);

// "tasks.collapsed." and the section id; missing or not a Boolean is expanded.
bool isTaskSectionCollapsed(const QString &sectionId);
void setTaskSectionCollapsed(const QString &sectionId, bool collapsed);

} // namespace velmo
