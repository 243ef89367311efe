/*
 * Checks the demo account's fixture builders against a manual clock pinned to New York local time.
 * Each slot sets the clock through setLocal, then calls demoReviewItems, demoTasks, demoEvents,
 * demoDigestContent or the day helpers, and compares dates, counts and texts. Expected dates are
 * ISO strings taken from the local calendar. Rows near midnight and across the clock changes check
 * that days follow the local date, not UTC and not a fixed 24-hour step. Further tests compare
 * queued items with existing tasks and events by their core words, tie digest clock times to
 * calendar events, and require fresh ids on every build.
 */
#include "diagnostics/demo_fixtures.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The demonstration account's fixtures, built at moments of a New York day.
class DemoFixturesTest : public TestCase
{
    Q_OBJECT

private:
    // The zone is looked up by its IANA name and serves both as the clock's zone and as the zone
    // of each local moment built in setLocal.
    const QTimeZone newYork{"America/New_York"};

    // Sets both the clock's zone and its instant, so any code that asks the clock for local dates
    // sees the same wall-clock day as the QDateTime built here.
    void setLocal(const QDate &day, const QTime &time)
    {
        clock().setTimeZone(newYork);
        clock().setNow(QDateTime(day, time, newYork));
    }

    // The words that say what a title is about: lower case, without times,
    // days and short words, so "Pick up the kids Thursday at 4pm" and "Pick
    // up the kids" both come to {pick, kids}.
    static QSet<QString> coreWords(const QString &title)
    {
        // Linking words and day names in long and short form. Words under three letters are
        // already dropped by the size check, so "at", "up" and "pm" need no entry.
        static const QSet<QString> ignored{
            u"the"_s,      u"and"_s,      u"for"_s,      u"with"_s,     u"before"_s,   u"after"_s,
            u"from"_s,     u"today"_s,    u"tomorrow"_s, u"monday"_s,   u"tuesday"_s,  u"wednesday"_s,
            u"thursday"_s, u"friday"_s,   u"saturday"_s, u"sunday"_s,   u"mon"_s,      u"tue"_s,
            u"wed"_s,      u"thu"_s,      u"fri"_s,      u"sat"_s,      u"sun"_s};
        // Any run of characters that are neither letters nor digits splits words, so spaces, "—",
        // "(" and "-" all break. The pattern is compiled once for every call.
        static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
        QSet<QString> words;
        for (const QString &word : title.toLower().split(separators, Qt::SkipEmptyParts)) {
            // A word holding any digit is dropped whole, so "4pm", "9am", "5pm" and "q3" vanish.
            // For example, "Pick up the cake (before 5pm Sat)" splits into pick, up, the, cake,
            // before, 5pm, sat and keeps only {pick, cake}.
            const bool timeOrNumber = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
            if (word.size() >= 3 && !timeOrNumber && !ignored.contains(word))
                words.insert(word);
        }
        // The set can be empty, for example for a title made only of times and day names. The
        // repeat test rejects that case for queued titles.
        return words;
    }

    // Returns the suggested date of the first item whose title matches exactly, including dashes
    // and brackets. It returns an empty string when no item matches or the item has no date, so a
    // renamed fixture fails the comparison against a non-empty expected date.
    static QString dateOf(const QList<PendingItem> &items, const QString &title)
    {
        for (const PendingItem &item : items) {
            if (item.suggestedTitle == title)
                return item.suggestedDate.value_or(QString());
        }
        return {};
    }

private slots:
    // Thursday 2026-01-15 and the days around it; the last two rows fall
    // on the clock changes of 2026, where a day lasts 23 or 25 hours.
    void placesDaysOnTheLocalCalendar_data()
    {
        // Each row gives the local start moment and the ISO dates expected for today, tomorrow,
        // the next Thursday and the next Saturday.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("tomorrow");
        QTest::addColumn<QString>("thursday");
        QTest::addColumn<QString>("saturday");
        // "Next" weekday means strictly after today. On Thursday the 15th the next Thursday is the
        // 22nd, a week on, while Saturday is the 17th.
        QTest::newRow("thursday: a week ahead") << QDate(2026, 1, 15) << QTime(10, 0) << u"2026-01-15"_s
                                                << u"2026-01-16"_s << u"2026-01-22"_s << u"2026-01-17"_s;
        // From Wednesday the 14th, the next Thursday is the following day and equals tomorrow.
        QTest::newRow("wednesday: the next day") << QDate(2026, 1, 14) << QTime(10, 0) << u"2026-01-14"_s
                                                 << u"2026-01-15"_s << u"2026-01-15"_s << u"2026-01-17"_s;
        // Same rule as the Thursday row: on Saturday the 17th the next Saturday is the 24th.
        QTest::newRow("saturday: a week ahead") << QDate(2026, 1, 17) << QTime(9, 0) << u"2026-01-17"_s
                                                << u"2026-01-18"_s << u"2026-01-22"_s << u"2026-01-24"_s;
        // 23:59 EST is 04:59 UTC on the 15th, yet today must stay the 14th, so dates must come
        // from the local calendar.
        QTest::newRow("23:59 here is the next day in UTC") << QDate(2026, 1, 14) << QTime(23, 59)
                                                           << u"2026-01-14"_s << u"2026-01-15"_s << u"2026-01-15"_s
                                                           << u"2026-01-17"_s;
        // 23:30 on Saturday 7 March plus a fixed 24 hours lands at 00:30 on the 9th, because the
        // 8th lasts 23 hours. Tomorrow must still be 03-08, so the day has to be stepped on the
        // calendar.
        QTest::newRow("eve of a 23-hour day") << QDate(2026, 3, 7) << QTime(23, 30) << u"2026-03-07"_s
                                              << u"2026-03-08"_s << u"2026-03-12"_s << u"2026-03-14"_s;
        // 00:30 on Sunday 1 November plus 24 hours is still 23:30 on the 1st, because that day
        // lasts 25 hours. The expected 11-02 catches a fixed-length step.
        QTest::newRow("start of a 25-hour day") << QDate(2026, 11, 1) << QTime(0, 30) << u"2026-11-01"_s
                                                << u"2026-11-02"_s << u"2026-11-05"_s << u"2026-11-07"_s;
    }
    void placesDaysOnTheLocalCalendar()
    {
        QFETCH(QDate, day);
        QFETCH(QTime, time);
        QFETCH(QString, today);
        QFETCH(QString, tomorrow);
        QFETCH(QString, thursday);
        QFETCH(QString, saturday);
        setLocal(day, time);

        QCOMPARE(demoDayString(clock().now()), today);
        // Passing 5 yields the Thursday column and 7 the Saturday column, matching Qt's dayOfWeek
        // numbering where Monday is 1.
        QCOMPARE(demoNextWeekday(5), thursday);
        QCOMPARE(demoNextWeekday(7), saturday);

        // Items are found by exact title. Both Thursday items must land on the same date, and the
        // cake pickup on the next Saturday.
        const QList<PendingItem> items = demoReviewItems();
        QCOMPARE(dateOf(items, u"Client pitch — 9am"_s), tomorrow);
        QCOMPARE(dateOf(items, u"Pick up the kids — 4pm Thursday"_s), thursday);
        QCOMPARE(dateOf(items, u"Parent-teacher conference"_s), thursday);
        QCOMPARE(dateOf(items, u"Pick up the cake (before 5pm Sat)"_s), saturday);

        const QList<VelmoTask> tasks = demoTasks();
        // Task order is fixed. The first task is due today, the second (checked by title) is due
        // tomorrow, and the last is due 31 calendar days after today.
        QCOMPARE(tasks.first().dueDate, std::optional(today));
        QCOMPARE(tasks.at(1).title, u"Send Q3 numbers to accountant"_s);
        QCOMPARE(tasks.at(1).dueDate, std::optional(tomorrow));
        // The expected date is computed with QDate::addDays, which crosses month ends by the
        // calendar: 2026-01-15 gives 2026-02-15.
        QCOMPARE(tasks.last().dueDate, std::optional(QDate::fromString(today, Qt::ISODate).addDays(31).toString(Qt::ISODate)));

        // The first event starts tomorrow; the last is the practice on the next Saturday.
        const QList<VelmoEvent> events = demoEvents();
        QCOMPARE(events.last().title, u"Soccer practice"_s);
        QCOMPARE(events.last().startDate, std::optional(saturday));
        QCOMPARE(events.first().startDate, std::optional(tomorrow));
        QCOMPARE(demoDigestContent().date, today);
    }

    // Tests both sides of each edge: morning runs from 00:00 to 11:59, afternoon from 12:00 to
    // 17:59, and evening from 18:00 to 23:59.
    void greetsJulesByTheLocalHour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("00:00") << QTime(0, 0) << u"Good morning, Jules"_s;
        QTest::newRow("11:59") << QTime(11, 59) << u"Good morning, Jules"_s;
        QTest::newRow("12:00") << QTime(12, 0) << u"Good afternoon, Jules"_s;
        QTest::newRow("17:59") << QTime(17, 59) << u"Good afternoon, Jules"_s;
        QTest::newRow("18:00") << QTime(18, 0) << u"Good evening, Jules"_s;
        QTest::newRow("23:59") << QTime(23, 59) << u"Good evening, Jules"_s;
    }
    void greetsJulesByTheLocalHour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, greeting);
        // The day is fixed and only the local time varies. The greeting field is optional, so it
        // is compared wrapped in std::optional.
        setLocal(QDate(2026, 1, 15), time);
        QCOMPARE(demoDigestContent().greeting, std::optional(greeting));
    }

    void tellsOneStoryWithFixedFacts()
    {
        // Thursday 10:00 New York time, the moment the fixed facts below are written for.
        setLocal(QDate(2026, 1, 15), QTime(10, 0));
        const QDateTime now = clock().now();
        const QList<PendingItem> items = demoReviewItems();
        QCOMPARE(items.size(), 5);
        // Ages are seconds before now, in list order: 6, 35, 90, 140 and 200 minutes, so the items
        // run newest first.
        const QList<qint64> ages{360, 2100, 5400, 8400, 12000};
        for (int i = 0; i < items.size(); ++i) {
            const PendingItem &item = items.at(i);
            // secsTo(now) is positive when createdAt lies before now, so each item must sit
            // exactly that far in the past.
            QCOMPARE(item.createdAt.secsTo(now), ages.at(i));
            QCOMPARE(item.status, u"pending"_s);
            QCOMPARE(item.sourceType, u"imessage"_s);
            QCOMPARE(item.replyWorthy, std::optional(false));
            // On every item these optional fields must all be unset.
            QVERIFY(!item.sourceId && !item.context && !item.routedTo && !item.groupName);
        }
        // The fourth item is checked as a to-do task with no notes, the first as the only one with
        // notes here, and the fifth for its sender.
        QCOMPARE(items.at(3).actionType, std::optional(u"task"_s));
        QCOMPARE(items.at(3).suggestedDestination, std::optional(u"To-Do"_s));
        QVERIFY(!items.at(3).suggestedNotes);
        QCOMPARE(items.at(0).suggestedNotes, std::optional(u"Bring the demo product!"_s));
        QCOMPARE(items.at(4).sender, std::optional(u"Hollowbrook Elementary"_s));

        // Seven tasks and four events; the other tests index into these lists by position.
        QCOMPARE(demoTasks().size(), 7);
        QCOMPARE(demoEvents().size(), 4);
        const VelmoContent digest = demoDigestContent();
        QCOMPARE(digest.weather->location, u"Linden Hollow, NY"_s);
        QVERIFY(!digest.weather->isDay);
        // Only what is due today: tomorrow's pitch is no plate line.
        QCOMPARE(digest.onYourPlate, QStringList{u"Review insurance renewal — due today"_s});
        // Eight stories, two per category in order: i / 2 maps indexes 0–1 to World, 2–3 to US,
        // 4–5 to Business and 6–7 to Tech.
        QCOMPARE(digest.news.size(), 8);
        const QStringList categories{u"World"_s, u"US"_s, u"Business"_s, u"Tech"_s};
        for (int i = 0; i < digest.news.size(); ++i) {
            QCOMPARE(digest.news.at(i).category, std::optional(categories.at(i / 2)));
            QCOMPARE(digest.news.at(i).date, std::optional(u"Today"_s));
            QVERIFY(!digest.news.at(i).url);
        }
        // The summary count equals the five review items checked above.
        QCOMPARE(digest.imessageSummary->count, 5);
        QCOMPARE(digest.stocks->at(1).changePercent, -0.34);
        QCOMPARE(digest.sports->bigStories, QStringList());
        QCOMPARE(digest.velmoPlus->first().title, u"💪 Workout"_s);
        QVERIFY(!digest.commitmentsDue && !digest.waitingOn);
        // It survives its own JSON form, as the stored digest row needs.
        QVERIFY(digest.toJson().has_value());
        // toJson is called twice; the parsed value must compare equal to the original, so every
        // field has to survive the round trip.
        QCOMPARE(VelmoContent::fromJson(*digest.toJson()).value(), digest);
    }

    // Approving an item adds it to the tasks or the calendar: none may be
    // there already, under the same words with a time or day around them.
    void noQueuedItemRepeatsATaskOrEvent()
    {
        setLocal(QDate(2026, 1, 15), QTime(10, 0));
        QStringList present;
        for (const VelmoTask &task : demoTasks())
            present.append(task.title);
        for (const VelmoEvent &event : demoEvents())
            present.append(event.title);
        for (const PendingItem &item : demoReviewItems()) {
            // Both the suggested title and the AI summary are checked. A missing one becomes an
            // empty string, yields no core words and fails the next check, so every item needs
            // both.
            const QStringList queuedTitles{item.suggestedTitle.value_or(QString()), item.aiSummary.value_or(QString())};
            for (const QString &queued : queuedTitles) {
                const QSet<QString> words = coreWords(queued);
                // An empty word set is a subset of every set and would match any title, so it is
                // rejected first.
                QVERIFY2(!words.isEmpty(), qPrintable(queued));
                for (const QString &title : present) {
                    const QSet<QString> other = coreWords(title);
                    // QSet::contains(QSet) is a subset test. The check fails if either title's
                    // core words include the other's: "Pick up the kids — 4pm Thursday" against a
                    // task "Pick up the kids" gives {pick, kids} both ways.
                    QVERIFY2(!words.contains(other) && !other.contains(words),
                             qPrintable(u"\""_s + queued + u"\" repeats \""_s + title + u"\""_s));
                }
            }
        }
    }

    // The digest's Velmo+ lines name no time the calendar does not hold: a
    // time they give is that of a fixture event they name.
    void velmoPlusTimesAreTheCalendars()
    {
        setLocal(QDate(2026, 1, 15), QTime(10, 0));
        const QList<VelmoEvent> events = demoEvents();
        // Matches H:MM or HH:MM between word boundaries, such as "08:00".
        static const QRegularExpression clockTime(u"\\b\\d{1,2}:\\d{2}\\b"_s);
        const VelmoContent digest = demoDigestContent();
        // When the digest has no extra sections, the loop runs over an empty list and nothing is
        // checked.
        for (const VelmoPlusSection &section : digest.velmoPlus.value_or(QList<VelmoPlusSection>())) {
            for (const QString &line : section.bullets) {
                for (const QRegularExpressionMatch &time : clockTime.globalMatch(line)) {
                    const bool named = std::any_of(events.begin(), events.end(), [&](const VelmoEvent &event) {
                        // The match is plain string equality, so a bullet time must be spelled
                        // exactly as the event's start time, and the same line must contain that
                        // event's title.
                        return event.startTime == time.captured() && line.contains(event.title);
                    });
                    QVERIFY2(named, qPrintable(line));
                }
            }
        }
        // The last bullet of the first section is fixed text naming the first upcoming event and
        // its time.
        QCOMPARE(digest.velmoPlus->first().bullets.last(),
                 u"Light day — nothing on your calendar until Coffee with Priya tomorrow at 08:00."_s);
    }

    // Builds everything twice and adds item, task and event ids plus their user ids to one set.
    // The set size equals the count only if all of them, user ids included, are pairwise distinct.
    // With the counts above, that is 2 × (5 + 7 + 4) × 2 = 64 ids.
    void twoBuildsShareNoId()
    {
        QSet<QUuid> ids;
        qsizetype count = 0;
        for (int build = 0; build < 2; ++build) {
            for (const PendingItem &item : demoReviewItems()) {
                ids << item.id << item.userId;
                count += 2;
            }
            for (const VelmoTask &task : demoTasks()) {
                ids << task.id << task.userId;
                count += 2;
            }
            for (const VelmoEvent &event : demoEvents()) {
                ids << event.id << event.userId;
                count += 2;
            }
        }
        QCOMPARE(ids.size(), count);
        // The null UUID is never an acceptable id.
        QVERIFY(!ids.contains(QUuid()));
    }
};

VELMO_TEST_CLASS(DemoFixturesTest)

} // namespace velmo::test

#include "demo_fixtures_test.moc"
