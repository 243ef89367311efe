#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::DayGrouping {

// One entry of a row's "Move to…" menu; its identity is label.
struct MoveTarget
{
    QString label;
    // The start of the target day.
    QDateTime date;

    bool operator==(const MoveTarget &) const = default;
};

size_t qHash(const MoveTarget &target, size_t seed = 0);

// The start of the day a group or day id names, in the week of now:
// "today", "weekend" (this week's Saturday, maybe past), "nextWeek" (the
// Monday after this week), "day:" and a lower-case English weekday name,
// "next:" and any of these a week later. Any other id names no day.
std::optional<QDateTime> resolveDayID(const QString &id, const QDateTime &now, bool mondayFirst);

// Whether a dragged row can be dropped on the group: "urgent", "dueToday",
// "low" and "future" always, any other id when it names a day.
bool isDropTarget(const QString &id, const QDateTime &now, bool mondayFirst);

// "Today", "Tomorrow", the later working days of this week by weekday name
// in the user's language, "Weekend" and "Next Week", each day once.
QList<MoveTarget> moveTargets(const QDateTime &now, bool mondayFirst);

// Whole calendar days added to a date.
QDate addDays(qint64 days, QDate date);

// "monday", whatever the user's language.
QString weekdayKey(QDate date);
// "Mon 9" in the user's language.
QString dayTitle(QDate date);
// "6/9–6/15".
QString rangeLabel(QDate from, QDate to);

} // namespace velmo::DayGrouping
