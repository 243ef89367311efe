#include "app_state/tasks/task_view_prefs.h"

#include "app_state/state/stored_text_list_p.h"
#include "platform/defaults_store.h"

#include <QVariant>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString storedText(const QString &key)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    return defaults.kind(key) == DefaultsStore::Kind::Text ? defaults.value(key).toString() : QString();
}

} // namespace

QString TaskViewPrefs::rawValue(WeekView view)
{
    switch (view) {
    case WeekView::off:
        return u"off"_s;
    case WeekView::sevenDays:
        return u"sevenDays"_s;
    case WeekView::weekdaysWeekend:
        break;
    }
    return u"weekdaysWeekend"_s;
}

QString TaskViewPrefs::rawValue(WeekStart start)
{
    return start == WeekStart::monday ? u"monday"_s : u"sunday"_s;
}

TaskViewPrefs::WeekView TaskViewPrefs::weekView()
{
    const QString stored = storedText(u"tasks.weekView"_s);
    if (stored == u"off"_s)
        return WeekView::off;
    if (stored == u"sevenDays"_s)
        return WeekView::sevenDays;
    return WeekView::weekdaysWeekend;
}

void TaskViewPrefs::setWeekView(WeekView view)
{
    DefaultsStore::standard().setValue(u"tasks.weekView"_s, rawValue(view));
}

bool TaskViewPrefs::weekStart()
{
    return storedText(u"tasks.weekStart"_s) == rawValue(WeekStart::monday);
}

QStringList storedTaskOrder(const QString &groupId)
{
    return storedTextList(u"tasks.order."_s + groupId).value_or(QStringList());
}

void storeTaskOrder(const QString &groupId, const QStringList &ids)
{
    DefaultsStore::standard().setValue(u"tasks.order."_s + groupId, ids);
}

bool isTaskSectionCollapsed(const QString &sectionId)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = u"tasks.collapsed."_s + sectionId;
    return defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool();
}

void setTaskSectionCollapsed(const QString &sectionId, bool collapsed)
{
    DefaultsStore::standard().setValue(u"tasks.collapsed."_s + sectionId, collapsed);
}

} // namespace velmo
