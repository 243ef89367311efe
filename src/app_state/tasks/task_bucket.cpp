/*
 * Sorts task rows into four due-date buckets: urgent (due by the end of today, overdue included),
 * this week, next week and future. Each bucket has a stored id and a title. BucketBounds reads the
 * clock once, so every row in a grouping is compared with the same moment. groupTasks then orders
 * each non-empty bucket with TaskSection::orderTasks.
 */
#include "app_state/tasks/task_bucket.h"

#include "app_state/tasks/task_section.h"
#include "foundation/time/clock.h"

#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QDateTime endOfDay(const QDate &day, const QTimeZone &zone)
{
    // The bound is 23:59:59, so a due time within the day's last second, after it, falls into the
    // next bucket.
    return QDateTime(day, QTime(23, 59, 59), zone);
}

// The three bounds of one moment, so a whole list is bucketed against the
// same now.
struct BucketBounds
{
    QDateTime endOfToday;
    QDateTime endOfThisWeek;
    QDateTime endOfNextWeek;

    static BucketBounds current()
    {
        const Clock &clock = Clock::current();
        const QDateTime now = clock.now();
        const QTimeZone zone = clock.timeZone();
        const QDate today = now.toTimeZone(zone).date();
        // A bound that cannot be formed in the zone is invalid and is replaced by now.
        const auto orNow = [&](const QDateTime &bound) { return bound.isValid() ? bound : now; };
        // The week bounds are the starts of the 7th and 14th days after today, not calendar weeks.
        // For example, from a Wednesday, "this week" runs until the start of next Wednesday.
        return {orNow(endOfDay(today, zone)), orNow(today.addDays(7).startOfDay(zone)),
                orNow(today.addDays(14).startOfDay(zone))};
    }

    TaskBucket bucket(const std::optional<QDateTime> &due) const
    {
        // A row with no due date counts as future.
        if (!due)
            return TaskBucket::future;
        if (*due <= endOfToday)
            return TaskBucket::urgent;
        if (*due <= endOfThisWeek)
            return TaskBucket::thisWeek;
        if (*due <= endOfNextWeek)
            return TaskBucket::nextWeek;
        return TaskBucket::future;
    }
};

} // namespace

QString TaskBucket::rawValue() const
{
    switch (m_value) {
    case urgent:
        // The urgent bucket is stored as "dueToday", the id that isDropTarget accepts.
        return u"dueToday"_s;
    case thisWeek:
        return u"thisWeek"_s;
    case nextWeek:
        return u"nextWeek"_s;
    case future:
        break;
    }
    return u"future"_s;
}

QString TaskBucket::sectionTitle() const
{
    switch (m_value) {
    case urgent:
        return u"Urgent"_s;
    case thisWeek:
        return u"This Week"_s;
    case nextWeek:
        return u"Next Week"_s;
    case future:
        break;
    }
    return u"Future"_s;
}

QDateTime TaskBucket::endOfToday()
{
    return BucketBounds::current().endOfToday;
}

TaskBucket TaskBucket::forDueDate(const std::optional<QDateTime> &due)
{
    return BucketBounds::current().bucket(due);
}

QList<std::pair<TaskBucket, QList<UITask>>> TaskBucket::groupTasks(const QList<UITask> &rows)
{
    const BucketBounds bounds = BucketBounds::current();
    std::array<QList<UITask>, 4> byBucket;
    for (const UITask &row : rows)
        byBucket[size_t(bounds.bucket(row.due).value())].append(row);
    QList<std::pair<TaskBucket, QList<UITask>>> groups;
    // Groups come in allCases order, and empty buckets are left out.
    for (const TaskBucket bucket : allCases()) {
        const QList<UITask> &members = byBucket[size_t(bucket.value())];
        if (!members.isEmpty())
            groups.append({bucket, TaskSection::orderTasks(members, bucket.rawValue())});
    }
    return groups;
}

} // namespace velmo
