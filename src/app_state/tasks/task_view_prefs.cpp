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

const QString orderPrefix = u"tasks.order."_s;
const QString collapsedPrefix = u"tasks.collapsed."_s;
// Earlier versions gave the due-today bucket the high-priority section's id,
// "urgent", so one order and one collapse flag under "urgent" served both
// (in the bucket layout the order was the bucket's, or the bucket's with a
// dragged high-priority row appended). An order lists task ids and a row is
// in one section only, so each section reads such a value as it did before.
// The bucket therefore reads "urgent" until it has a value of its own, and
// is given one before "urgent" is first changed: the shared value, or blank
// when there was none.
const QString sharedId = u"urgent"_s;
const QString splitId = u"dueToday"_s;

// The key a group's value is read from.
QString readKey(const QString &prefix, const QString &groupId)
{
    if (groupId == splitId && !DefaultsStore::standard().contains(prefix + splitId))
        return prefix + sharedId;
    return prefix + groupId;
}

// Called before a group's value is written: parts the bucket from "urgent".
void splitShared(const QString &prefix, const QString &groupId, const QVariant &blank)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (groupId != sharedId || defaults.contains(prefix + splitId))
        return;
    const QVariant shared = defaults.value(prefix + sharedId);
    defaults.setValue(prefix + splitId, shared.isValid() ? shared : blank);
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
    return storedTextList(readKey(orderPrefix, groupId)).value_or(QStringList());
}

void storeTaskOrder(const QString &groupId, const QStringList &ids)
{
    splitShared(orderPrefix, groupId, QStringList());
    DefaultsStore::standard().setValue(orderPrefix + groupId, ids);
}

bool isTaskSectionCollapsed(const QString &sectionId)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = readKey(collapsedPrefix, sectionId);
    return defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool();
}

void setTaskSectionCollapsed(const QString &sectionId, bool collapsed)
{
    splitShared(collapsedPrefix, sectionId, false);
    DefaultsStore::standard().setValue(collapsedPrefix + sectionId, collapsed);
}

} // namespace velmo
