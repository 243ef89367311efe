/*
 * Produces the demonstration account's review items, tasks and events from fixed tables whose
 * dates are computed relative to the current clock, so the demo always shows nearby days. dayIn
 * and demoNextWeekday turn day offsets and weekdays into "yyyy-MM-dd" text on the clock zone's
 * calendar. Each list builder stamps creation times from one reading of the clock, then copies its
 * table rows into records. Every call makes fresh random ids, so two calls give equal content
 * under different ids.
 */
#include "diagnostics/demo_fixtures.h"

#include "foundation/time/clock.h"

#include <QLocale>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Days are counted on the calendar of the clock's zone, so "tomorrow" is the
// next date even when a clock change makes today 23 or 25 hours long.
QString dayIn(int days)
{
    const Clock &clock = Clock::current();
    const QDate today = clock.now().toTimeZone(clock.timeZone()).date();
    // QLocale::c() keeps the digits and date format the same whatever the user's locale.
    return QLocale::c().toString(today.addDays(days), u"yyyy-MM-dd"_s);
}

// Weekdays on the Sunday-first scale that demoNextWeekday takes, where Sunday is 1, so Thursday is
// 5 and Saturday is 7.
constexpr int thursday = 5;
constexpr int saturday = 7;

// One review item's table row; ageSeconds is how long before now the item counts as created.
struct ItemLine
{
    qint64 ageSeconds;
    const char16_t *raw;
    const char16_t *summary;
    double confidence;
    const char16_t *destination;
    const char16_t *actionType;
    const char16_t *title;
    QString date;
    const char16_t *time;
    const char16_t *notes; // nullptr: none
    const char16_t *sender;
};

// Turns a null pointer into an absent optional and any other pointer into its text; the tables use
// null for fields they may leave out.
std::optional<QString> text(const char16_t *value)
{
    return value ? std::optional<QString>(QString::fromUtf16(value)) : std::nullopt;
}

} // namespace

QString demoDayString(const QDateTime &moment)
{
    // Converts to the clock's zone before taking the date, so a moment near midnight lands on that
    // zone's day, not on UTC's.
    return QLocale::c().toString(moment.toTimeZone(Clock::current().timeZone()).date(), u"yyyy-MM-dd"_s);
}

QString demoNextWeekday(int weekday)
{
    const Clock &clock = Clock::current();
    // QDate counts 1 = Monday … 7 = Sunday; these weekdays start on Sunday.
    const int today = clock.now().toTimeZone(clock.timeZone()).date().dayOfWeek() % 7 + 1;
    // Days from today to the target, 0 through 6; example: today Tuesday (3) and target Thursday
    // (5) give (5 - 3 + 7) % 7 = 2.
    const int ahead = (weekday - today + 7) % 7;
    // A target equal to today means the same weekday next week, so the result is always one to
    // seven days ahead.
    return dayIn(ahead == 0 ? 7 : ahead);
}

// Builds five pending message items whose dates follow the clock, so the words "tomorrow" and
// "Thursday" in their text match their suggested dates.
QList<PendingItem> demoReviewItems()
{
    const QDateTime now = Clock::current().now();
    const QString tomorrow = dayIn(1);
    const QString thursdayDay = demoNextWeekday(thursday);
    // Ages run from 360 seconds to 12000 seconds (200 minutes) and rise down the table, so the
    // items are listed newest first.
    const ItemLine lines[] = {
        {360, u"Morning — confirming the pitch for 9am tomorrow. Bring the demo product!",
         u"Client pitch at 9am — bring the demo product!", 0.94, u"Calendar", u"calendar_event",
         u"Client pitch — 9am", tomorrow, u"09:00", u"Bring the demo product!", u"Noa Brightwell"},
        {2100, u"Staff meeting moved to 3pm in the big conference room", u"Staff meeting at 3pm — big conference room",
         0.91, u"Calendar", u"calendar_event", u"Staff meeting — 3pm", tomorrow, u"15:00", u"Big conference room",
         u"Tobin Marsh"},
        {5400, u"Can you grab the kids Thursday at 4? I've got the late shift", u"Pick up the kids Thursday at 4pm",
         0.89, u"Calendar", u"calendar_event", u"Pick up the kids — 4pm Thursday", thursdayDay, u"16:00", nullptr,
         u"Lena"},
        {8400, u"Can you pick up the cake for Saturday before 5pm?", u"Pick up cake before 5pm Saturday", 0.86,
         u"To-Do", u"task", u"Pick up the cake (before 5pm Sat)", demoNextWeekday(saturday), u"17:00", nullptr,
         u"Lena"},
        {12000, u"Parent-teacher conference is Thursday at 3:30", u"Parent-teacher conference Thursday 3:30pm", 0.84,
         u"Calendar", u"calendar_event", u"Parent-teacher conference", thursdayDay, u"15:30", nullptr,
         u"Hollowbrook Elementary"},
    };
    QList<PendingItem> items;
    for (const ItemLine &line : lines) {
        PendingItem item;
        // Both ids are new random UUIDs on every call, and each item gets its own user id.
        item.id = QUuid::createUuid();
        item.userId = QUuid::createUuid();
        item.sourceType = u"imessage"_s;
        item.rawContent = QString::fromUtf16(line.raw);
        item.aiSummary = QString::fromUtf16(line.summary);
        item.confidenceScore = line.confidence;
        item.replyWorthy = false;
        item.suggestedDestination = QString::fromUtf16(line.destination);
        item.status = u"pending"_s;
        // Example: the first row, 360 seconds old, gets a createdAt six minutes before the clock's
        // now.
        item.createdAt = now.addSecs(-line.ageSeconds);
        item.actionType = QString::fromUtf16(line.actionType);
        item.suggestedTitle = QString::fromUtf16(line.title);
        item.suggestedDate = line.date;
        item.suggestedTime = QString::fromUtf16(line.time);
        // Notes are the only field a row may leave null; the time is always given, so
        // suggestedTime is always set.
        item.suggestedNotes = text(line.notes);
        item.sender = QString::fromUtf16(line.sender);
        items.append(item);
    }
    return items;
}

// Seven tasks, due from today (offset 0) to 31 days ahead; only the first is due today, and it is
// the one demoPlate lists.
QList<VelmoTask> demoTasks()
{
    const QDateTime now = Clock::current().now();
    const QString tomorrow = dayIn(1);
    const struct
    {
        const char16_t *title;
        QString due;
        const char16_t *time;
    } lines[] = {
        {u"Review insurance renewal", dayIn(0), nullptr},
        {u"Send Q3 numbers to accountant", tomorrow, u"10:00"},
        {u"Renew the vehicle registration", dayIn(9), nullptr},
        {u"Q4 budget draft to Tobin", dayIn(10), u"12:00"},
        {u"Book the dentist for the kids", dayIn(11), nullptr},
        {u"Passport renewal — photos + forms", dayIn(24), nullptr},
        {u"Schedule the annual HVAC service", dayIn(31), nullptr},
    };
    QList<VelmoTask> tasks;
    for (const auto &line : lines) {
        VelmoTask task;
        task.id = QUuid::createUuid();
        task.userId = QUuid::createUuid();
        task.title = QString::fromUtf16(line.title);
        task.dueDate = line.due;
        // A null time becomes an absent optional, so demoPlate prints "due today" with no time
        // after it.
        task.dueTime = text(line.time);
        task.createdAt = now;
        tasks.append(task);
    }
    return tasks;
}

// Four events, each with a time, starting one to seven days ahead; demoPaceLine picks the earliest
// by date, then by time.
QList<VelmoEvent> demoEvents()
{
    const QDateTime now = Clock::current().now();
    const struct
    {
        const char16_t *title;
        QString start;
        const char16_t *time;
    } lines[] = {
        {u"Coffee with Priya", dayIn(1), u"08:00"},
        {u"Book club", dayIn(2), u"19:00"},
        {u"Dinner with the Okafors", dayIn(3), u"19:30"},
        {u"Soccer practice", demoNextWeekday(saturday), u"10:00"},
    };
    QList<VelmoEvent> events;
    for (const auto &line : lines) {
        VelmoEvent event;
        event.id = QUuid::createUuid();
        event.userId = QUuid::createUuid();
        event.title = QString::fromUtf16(line.title);
        event.startDate = line.start;
        event.startTime = QString::fromUtf16(line.time);
        event.createdAt = now;
        events.append(event);
    }
    return events;
}

} // namespace velmo
