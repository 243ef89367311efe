/*
 * Turns the user's open reminders into the digest's short "on your plate" list. dueSoon reads the
 * incomplete reminders up to a fourteen-day horizon, and plateLines sorts, caps and summarizes
 * them.
 */
#include "digest/plate_lines.h"

#include "foundation/time/clock.h"
#include "mac/calendar/event_kit_service.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

QStringList plateLines(const QList<PlateEntry> &entries, int maxTitles)
{
    QList<PlateEntry> dated;
    for (const PlateEntry &entry : entries) {
        if (entry.due)
            dated.append(entry);
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const PlateEntry &a, const PlateEntry &b) { return *a.due < *b.due; });
    // A negative maxTitles counts as zero. For example, seven dated entries with maxTitles 5 show
    // five titles, then "2 more — overdue & upcoming".
    const qsizetype shown = std::min<qsizetype>(std::max(maxTitles, 0), dated.size());
    QStringList lines;
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(dated.at(i).title);
    if (dated.size() > shown)
        lines.append(QString::number(dated.size() - shown) + u" more — overdue & upcoming"_s);
    return lines;
}

QCoro::Task<QStringList> dueSoon(const EventKitService &service)
{
    const CalendarStore::AccessAnswer access = service.store().requestFullAccess(CalendarStore::EntityType::Reminder);
    if (access.error || !access.granted)
        co_return QStringList();

    const QTimeZone zone = Clock::current().timeZone();
    const QDateTime now = Clock::current().now();
    // The query ends at the midnight that opens the fourteenth day after today in the clock's
    // zone; no start is set on the query.
    QDateTime end = now.toTimeZone(zone).date().addDays(14).startOfDay(zone);
    // If that midnight does not exist in the zone, the query ends at the current instant instead.
    if (!end.isValid())
        end = now;

    CalendarStore::ReminderQuery query;
    query.kind = CalendarStore::ReminderQuery::Kind::Incomplete;
    query.end = end;
    const QList<CalendarStore::Reminder> reminders = co_await service.fetchReminders(query);

    QList<PlateEntry> entries;
    for (const CalendarStore::Reminder &reminder : reminders) {
        // Untitled or blank reminders never reach the list or its "more" count.
        if (!reminder.title || reminder.title->isEmpty())
            continue;
        // A day without a time falls at the start of that day.
        entries.append({*reminder.title, reminder.due ? reminder.due->toDateTime(zone) : std::nullopt});
    }
    co_return plateLines(entries, 5);
}

} // namespace velmo
