/*
 * Turns group and day ids into calendar days and builds the "Move to…" menu, relative to the week
 * that contains now under the chosen first weekday. resolveDay parses ids against today and the
 * week's first day, handling "next:" by recursion so that prefixes nest. resolveDayID and
 * moveTargets take both dates from TaskCalendar. The helpers at the end give the C-locale weekday
 * key that day ids use, and the display titles.
 */
#include "app_state/tasks/day_grouping.h"

#include "app_state/tasks/task_calendar.h"

#include <QHash>
#include <QLocale>
#include <QSet>

using namespace Qt::StringLiterals;

namespace velmo::DayGrouping {

namespace {

const QString nextPrefix = u"next:"_s;
const QString dayPrefix = u"day:"_s;

// The first of the seven days from first whose weekday is the given one.
QDate firstWeekday(QDate first, int weekday)
{
    // With a weekday outside 1–7 the result is an invalid date; a valid weekday is always found
    // within the seven days.
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = first.addDays(offset);
        if (day.dayOfWeek() == weekday)
            return day;
    }
    return {};
}

std::optional<QDate> resolveDay(QStringView id, QDate today, QDate weekStart)
{
    if (id == u"today")
        return today;
    if (id == u"weekend")
        return firstWeekday(weekStart, Qt::Saturday);
    // This is the Monday of the following week. With a Sunday-first week, weekStart plus 7 is next
    // Sunday, and the Monday found is the day after it.
    if (id == u"nextWeek")
        return firstWeekday(weekStart.addDays(7), Qt::Monday);
    // "next:next:today" resolves two weeks ahead, and an unknown inner id fails the whole id.
    if (id.startsWith(nextPrefix)) {
        const std::optional<QDate> day = resolveDay(id.sliced(nextPrefix.size()), today, weekStart);
        if (!day)
            return std::nullopt;
        return day->addDays(7);
    }
    // The name must equal weekdayKey of a day in this week, so it is lower-case English; any other
    // name gives none.
    if (id.startsWith(dayPrefix)) {
        const QStringView name = id.sliced(dayPrefix.size());
        for (int offset = 0; offset < 7; ++offset) {
            const QDate day = weekStart.addDays(offset);
            if (name == weekdayKey(day))
                return day;
        }
    }
    return std::nullopt;
}

} // namespace

size_t qHash(const MoveTarget &target, size_t seed)
{
    return qHashMulti(seed, target.label, target.date);
}

std::optional<QDateTime> resolveDayID(const QString &id, const QDateTime &now, bool mondayFirst)
{
    // today and the returned start of day both come from the calendar, not from the raw time of
    // now.
    const TaskCalendar calendar = TaskCalendar::current(mondayFirst);
    const QDate today = calendar.dateOf(now);
    const std::optional<QDate> day = resolveDay(id, today, calendar.weekStart(today));
    if (!day)
        return std::nullopt;
    return calendar.startOfDay(*day);
}

bool isDropTarget(const QString &id, const QDateTime &now, bool mondayFirst)
{
    // These four bucket ids are accepted without naming a day.
    if (id == u"urgent"_s || id == u"dueToday"_s || id == u"low"_s || id == u"future"_s)
        return true;
    return resolveDayID(id, now, mondayFirst).has_value();
}

QList<MoveTarget> moveTargets(const QDateTime &now, bool mondayFirst)
{
    const TaskCalendar calendar = TaskCalendar::current(mondayFirst);
    const QDate today = calendar.dateOf(now);
    const QDate tomorrow = today.addDays(1);
    const QDate weekStart = calendar.weekStart(today);
    const QDate lastDay = weekStart.addDays(6);

    // Today and Tomorrow always come first, even when tomorrow lies past the end of this week.
    QList<MoveTarget> targets{{u"Today"_s, calendar.startOfDay(today)}, {u"Tomorrow"_s, calendar.startOfDay(tomorrow)}};
    QSet<QDate> used{today, tomorrow};
    const QLocale locale = QLocale::system();
    // Adds the rest of this week from the day after tomorrow, skipping days isWeekend marks. For
    // example, on a Monday in a Monday-first week with Saturday and Sunday as weekend, this adds
    // Wednesday, Thursday and Friday.
    for (QDate day = tomorrow.addDays(1); day <= lastDay; day = day.addDays(1)) {
        if (used.contains(day) || TaskCalendar::isWeekend(day))
            continue;
        targets.append({locale.toString(day, u"dddd"_s), calendar.startOfDay(day)});
        used.insert(day);
    }
    const std::optional<QDate> weekend = resolveDay(u"weekend", today, weekStart);
    // Weekend is added only when this week's Saturday is today or later and is not already listed.
    // On a Friday, Saturday is Tomorrow, so no Weekend entry appears.
    if (weekend && *weekend >= today && !used.contains(*weekend)) {
        targets.append({u"Weekend"_s, calendar.startOfDay(*weekend)});
        used.insert(*weekend);
    }
    const std::optional<QDate> nextWeek = resolveDay(u"nextWeek", today, weekStart);
    // Left out when that Monday is already listed, for example as Tomorrow on a Sunday in a
    // Monday-first week.
    if (nextWeek && !used.contains(*nextWeek))
        targets.append({u"Next Week"_s, calendar.startOfDay(*nextWeek)});
    return targets;
}

QDate addDays(qint64 days, QDate date)
{
    // Keeps the original date when the result is invalid, for example beyond QDate's range.
    const QDate moved = date.addDays(days);
    return moved.isValid() ? moved : date;
}

QString weekdayKey(QDate date)
{
    // The C locale keeps the key English, matching the "day:" ids that resolveDay reads.
    return QLocale::c().toString(date, u"dddd"_s).toLower();
}

QString dayTitle(QDate date)
{
    return QLocale::system().toString(date, u"ddd d"_s);
}

QString rangeLabel(QDate from, QDate to)
{
    const QLocale c = QLocale::c();
    // Month and day are not zero-padded, and the two dates are joined by an en dash.
    return c.toString(from, u"M/d"_s) + u'–' + c.toString(to, u"M/d"_s);
}

} // namespace velmo::DayGrouping
