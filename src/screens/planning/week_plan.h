#pragma once

#include "records/tasks/commitment.h"
#include "records/tasks/waiting_on.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmo {

// One line of the week plan: a dated task, an event's start, a commitment
// due that day, or an unanswered waiting-on (which has no time).
struct WeekPlanEntry
{
    // "task", "event", "commitment" or "waiting".
    QString kind;
    QString text;
    std::optional<QString> who;
    std::optional<QDateTime> time;

    bool operator==(const WeekPlanEntry &) const = default;
};

// One calendar day of the plan, in the clock's time zone.
struct WeekPlanDay
{
    // "yyyy-MM-dd" in C-locale digits.
    QString id;
    // Local midnight.
    QDateTime date;
    // "Mon, Jun 3" in the current locale.
    QString label;
    bool isToday = false;
    QList<WeekPlanEntry> entries;

    bool operator==(const WeekPlanDay &) const = default;
};

// The days ahead, today first, with what falls on each, and the waiting-ons
// still unanswered beside them. A pure computation: it reads no store.
struct WeekPlan
{
    using Task = std::pair<QString, std::optional<QDateTime>>;
    using Event = std::pair<QString, QDateTime>;

    QList<WeekPlanDay> days;
    QList<WeekPlanEntry> openWaiting;

    bool operator==(const WeekPlan &) const = default;

    // Whether any day has an entry or a waiting-on is open.
    bool hasContent() const;

    // Pass open tasks only: a pair carries no completion state. Fewer than one
    // day gives one. Items before today or after the last day are left out;
    // each day's entries run by time (untimed last), ties keeping the order
    // tasks, events, commitments.
    static WeekPlan build(const QList<Task> &tasks, const QList<Event> &events, const QList<Commitment> &commitments,
                          const QList<WaitingOn> &waitingOns, const QDateTime &now, int days);

    // The plan as the narrative's user prompt: each day with entries, then the
    // open waiting-ons; times are left out.
    static QString promptText(const QList<WeekPlanDay> &days, const QList<WeekPlanEntry> &openWaiting);
};

size_t qHash(const WeekPlanEntry &entry, size_t seed = 0);
size_t qHash(const WeekPlanDay &day, size_t seed = 0);
size_t qHash(const WeekPlan &plan, size_t seed = 0);

} // namespace velmo
