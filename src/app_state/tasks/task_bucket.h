#pragma once

#include "app_state/tasks/ui_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmo {

// The due-date bucket of a row in the bucket layout. Buckets count days from
// today (7 and 14), not calendar weeks; every bound is inclusive. The urgent
// bucket (due by the end of today) is titled "Urgent" like the high-priority
// section, but has an id of its own, "dueToday", so that the two keep their
// own order, collapse state and drops.
class TaskBucket
{
public:
    enum Value { urgent, thisWeek, nextWeek, future };

    constexpr TaskBucket(Value value)
        : m_value(value)
    {
    }

    Value value() const { return m_value; }
    // "dueToday", "thisWeek", "nextWeek", "future": also the id of the
    // bucket's section.
    QString rawValue() const;
    // "Urgent", "This Week", "Next Week", "Future".
    QString sectionTitle() const;
    static QList<TaskBucket> allCases() { return {urgent, thisWeek, nextWeek, future}; }

    bool operator==(const TaskBucket &) const = default;

    // By the clock's now and zone: due by 23:59:59 today (overdue included)
    // is urgent; by the start of today plus 7 days this week, plus 14 next
    // week; later or no due is future.
    static TaskBucket forDueDate(const std::optional<QDateTime> &due);
    // The urgent bucket's bound: 23:59:59 today by the clock (now when that
    // time does not exist in the zone). Lets a caller test many rows against
    // one bound.
    static QDateTime endOfToday();
    // The non-empty buckets in order, each with its rows ordered under the
    // bucket's raw value.
    static QList<std::pair<TaskBucket, QList<UITask>>> groupTasks(const QList<UITask> &rows);

private:
    Value m_value;
};

} // namespace velmo
