/*
 * Turns dated tasks, calendar events and commitments into a run of calendar days, with the open
 * waiting-ons kept beside them. It also renders that plan as plain prompt lines and hashes it.
 * build works in the clock's time zone: it fills each day from the three dated lists, then
 * collects the waiting-ons once for the whole plan. The hash overloads nest, so a plan's hash
 * covers every day, every entry and every waiting-on, in order.
 */
#include "screens/planning/week_plan.h"

#include "foundation/time/clock.h"

#include <QHashFunctions>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Inside [start, end): a calendar day's span, so days stay whole across
// daylight-saving changes.
bool within(const QDateTime &time, const QDateTime &start, const QDateTime &end)
{
    // The span is half-open, so an item at exactly next midnight lands on the following day and
    // never on both.
    return time >= start && time < end;
}

QString whoSuffix(const std::optional<QString> &who)
{
    // A name that is present but empty still adds the dash separator.
    return who ? u" \u2014 "_s + *who : QString();
}

} // namespace

bool WeekPlan::hasContent() const
{
    return !openWaiting.isEmpty()
        || std::any_of(days.cbegin(), days.cend(), [](const WeekPlanDay &day) { return !day.entries.isEmpty(); });
}

WeekPlan WeekPlan::build(const QList<Task> &tasks, const QList<Event> &events, const QList<Commitment> &commitments,
                         const QList<WaitingOn> &waitingOns, const QDateTime &now, int days)
{
    const QTimeZone zone = Clock::current().timeZone();
    // Today is taken in the clock's zone, not in now's own zone, so a now carried in another zone
    // may fall on a different date here.
    const QDate today = now.toTimeZone(zone).date();
    const QLocale locale;
    WeekPlan plan;
    // Zero or a negative count still builds one day: today.
    for (int i = 0; i < std::max(days, 1); ++i) {
        const QDate date = today.addDays(i);
        const QDateTime start = date.startOfDay(zone);
        const QDateTime end = date.addDays(1).startOfDay(zone);
        // The id uses C-locale digits, so it stays the same whatever the user's locale; the label
        // follows the default locale.
        WeekPlanDay day{QLocale::c().toString(date, u"yyyy-MM-dd"_s), start,
                        locale.toString(date, u"ddd, MMM d"_s), i == 0, {}};
        for (const Task &task : tasks) {
            // Tasks with no date are never placed on a day.
            if (task.second && within(*task.second, start, end))
                day.entries.append({u"task"_s, task.first, std::nullopt, task.second});
        }
        for (const Event &event : events) {
            if (within(event.second, start, end))
                day.entries.append({u"event"_s, event.first, std::nullopt, event.second});
        }
        for (const Commitment &commitment : commitments) {
            // Done commitments and those without a due date are left out.
            if (!commitment.doneAt && commitment.dueDate && within(*commitment.dueDate, start, end))
                day.entries.append({u"commitment"_s, commitment.text, commitment.recipient, commitment.dueDate});
        }
        std::stable_sort(day.entries.begin(), day.entries.end(), [](const WeekPlanEntry &a, const WeekPlanEntry &b) {
            // Timed entries sort before untimed ones. Two untimed entries compare false both ways,
            // so stable_sort leaves them in append order, as it does with equal times.
            if (!a.time || !b.time)
                return a.time.has_value() && !b.time.has_value();
            return *a.time < *b.time;
        });
        plan.days.append(std::move(day));
    }
    // Waiting-ons are not tied to any day: each unanswered one is added once, whatever the day
    // count.
    for (const WaitingOn &waiting : waitingOns) {
        if (waiting.repliedAt)
            continue;
        // The name falls back from the contact to its handle to "Someone", so every waiting entry
        // carries a who.
        const QString who = waiting.contact.value_or(waiting.contactHandle.value_or(u"Someone"_s));
        plan.openWaiting.append({u"waiting"_s, waiting.ask, who, std::nullopt});
    }
    return plan;
}

// Days without entries are skipped. A day "Tue, Jun 4" with one event "Standup" gives "Tue, Jun
// 4:" then "  - [event] Standup". A waiting-on is listed as "  - text — who", without its kind.
QString WeekPlan::promptText(const QList<WeekPlanDay> &days, const QList<WeekPlanEntry> &openWaiting)
{
    QStringList lines;
    for (const WeekPlanDay &day : days) {
        if (day.entries.isEmpty())
            continue;
        lines.append(day.label + (day.isToday ? u" (today):"_s : u":"_s));
        for (const WeekPlanEntry &entry : day.entries)
            lines.append(u"  - ["_s + entry.kind + u"] "_s + entry.text + whoSuffix(entry.who));
    }
    if (!openWaiting.isEmpty()) {
        lines.append(u"Still waiting on:"_s);
        for (const WeekPlanEntry &entry : openWaiting)
            lines.append(u"  - "_s + entry.text + whoSuffix(entry.who));
    }
    // No lines at all means no day had an entry and nothing is open.
    if (lines.isEmpty())
        return u"(nothing scheduled this week)"_s;
    return lines.join(u'\n');
}

size_t qHash(const WeekPlanEntry &entry, size_t seed)
{
    // has_value is hashed too, so a missing name and an empty one hash differently; a missing time
    // hashes as a null QDateTime.
    return qHashMulti(seed, entry.kind, entry.text, entry.who.value_or(QString()), entry.who.has_value(),
                      entry.time.value_or(QDateTime()));
}

size_t qHash(const WeekPlanDay &day, size_t seed)
{
    return qHashMulti(seed, day.id, day.date, day.label, day.isToday, qHashRange(day.entries.cbegin(), day.entries.cend()));
}

size_t qHash(const WeekPlan &plan, size_t seed)
{
    return qHashMulti(seed, qHashRange(plan.days.cbegin(), plan.days.cend()),
                      qHashRange(plan.openWaiting.cbegin(), plan.openWaiting.cend()));
}

} // namespace velmo
