#include "screens/planning/week_plan.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

const QTimeZone newYork("America/New_York");

// A local time in the test's zone: day offset from 2026-03-05, hour, minute.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 5).addDays(day), QTime(hour, minute), newYork);
}

Commitment commitment(const QString &text, std::optional<QDateTime> due, std::optional<QString> recipient = {},
                      std::optional<QDateTime> doneAt = {})
{
    Commitment made;
    made.id = QUuid::createUuid();
    made.text = text;
    made.dueDate = due;
    made.recipient = recipient;
    made.createdAt = at(-10, 9);
    made.doneAt = doneAt;
    return made;
}

WaitingOn waiting(const QString &ask, std::optional<QString> contact, std::optional<QString> handle,
                  std::optional<QDateTime> repliedAt = {})
{
    WaitingOn made;
    made.id = QUuid::createUuid();
    made.ask = ask;
    made.contact = contact;
    made.contactHandle = handle;
    made.createdAt = at(-2, 9);
    made.repliedAt = repliedAt;
    return made;
}

// "kind:text@HH:mm" for each entry of a day, the time left out when none.
QStringList describe(const WeekPlanDay &day)
{
    QStringList lines;
    for (const WeekPlanEntry &entry : day.entries) {
        QString line = entry.kind + u':' + entry.text;
        if (entry.time)
            line += u'@' + entry.time->toTimeZone(newYork).toString(u"MM-dd HH:mm"_s);
        lines.append(line);
    }
    return lines;
}

} // namespace

// The days ahead and what falls on them.
class WeekPlanTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        clock().setTimeZone(newYork);
        clock().setNow(at(0, 15, 30));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void dayCount_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("made");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("week") << 7 << 7;
    }
    void dayCount()
    {
        QFETCH(int, asked);
        QFETCH(int, made);
        const WeekPlan plan = WeekPlan::build({}, {}, {}, {}, clock().now(), asked);
        QCOMPARE(plan.days.size(), made);
        for (int i = 0; i < made; ++i) {
            QCOMPARE(plan.days[i].date, QDate(2026, 3, 5).addDays(i).startOfDay(newYork));
            QCOMPARE(plan.days[i].isToday, i == 0);
            QVERIFY(plan.days[i].entries.isEmpty());
        }
        QVERIFY(!plan.hasContent());
    }

    // Which items land on which day, and in what order.
    void placement_data()
    {
        QTest::addColumn<QList<WeekPlan::Task>>("tasks");
        QTest::addColumn<QList<WeekPlan::Event>>("events");
        QTest::addColumn<QList<Commitment>>("commitments");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("undated and out-of-week tasks left out")
            << QList<WeekPlan::Task>{{u"undated"_s, std::nullopt}, {u"yesterday"_s, at(-1, 23, 59)},
                                     {u"day seven"_s, at(7, 0)}, {u"last day"_s, at(6, 23, 59)}}
            << QList<WeekPlan::Event>{} << QList<Commitment>{} << 6 << QStringList{u"task:last day@03-11 23:59"_s};
        QTest::newRow("late today and earlier today both on today")
            << QList<WeekPlan::Task>{{u"late"_s, at(0, 23, 59)}, {u"morning"_s, at(0, 8)}}
            << QList<WeekPlan::Event>{} << QList<Commitment>{} << 0
            << QStringList{u"task:morning@03-05 08:00"_s, u"task:late@03-05 23:59"_s};
        QTest::newRow("date-only task first")
            << QList<WeekPlan::Task>{{u"timed"_s, at(2, 0, 1)}, {u"date only"_s, at(2, 0)}}
            << QList<WeekPlan::Event>{} << QList<Commitment>{} << 2
            << QStringList{u"task:date only@03-07 00:00"_s, u"task:timed@03-07 00:01"_s};
        QTest::newRow("event begun before today left out; listed only on its start")
            << QList<WeekPlan::Task>{}
            << QList<WeekPlan::Event>{{u"conference"_s, at(-1, 9)}, {u"trip"_s, at(1, 9)}}
            << QList<Commitment>{} << 1 << QStringList{u"event:trip@03-06 09:00"_s};
        QTest::newRow("done and undated commitments left out")
            << QList<WeekPlan::Task>{} << QList<WeekPlan::Event>{}
            << QList<Commitment>{commitment(u"done"_s, at(3, 10), u"Noor"_s, at(0, 9)),
                                 commitment(u"undated"_s, std::nullopt), commitment(u"open"_s, at(3, 10))}
            << 3 << QStringList{u"commitment:open@03-08 10:00"_s};
        QTest::newRow("equal times keep task, event, commitment")
            << QList<WeekPlan::Task>{{u"t"_s, at(4, 9)}, {u"early"_s, at(4, 8)}}
            << QList<WeekPlan::Event>{{u"e"_s, at(4, 9)}}
            << QList<Commitment>{commitment(u"c"_s, at(4, 9))} << 4
            << QStringList{u"task:early@03-09 08:00"_s, u"task:t@03-09 09:00"_s, u"event:e@03-09 09:00"_s,
                           u"commitment:c@03-09 09:00"_s};
    }
    void placement()
    {
        QFETCH(QList<WeekPlan::Task>, tasks);
        QFETCH(QList<WeekPlan::Event>, events);
        QFETCH(QList<Commitment>, commitments);
        QFETCH(int, day);
        QFETCH(QStringList, expected);
        const WeekPlan plan = WeekPlan::build(tasks, events, commitments, {}, clock().now(), 7);
        QCOMPARE(describe(plan.days.at(day)), expected);
        int listed = 0;
        for (const WeekPlanDay &each : plan.days)
            listed += int(each.entries.size());
        QCOMPARE(listed, int(expected.size()));
    }

    void daysStayWholeAcrossTheSpringChange()
    {
        // 2026-03-08 has 23 hours in New York.
        const WeekPlan plan = WeekPlan::build({{u"before"_s, at(3, 23, 30)}, {u"after"_s, at(4, 0, 30)}}, {}, {}, {},
                                              clock().now(), 7);
        QCOMPARE(plan.days[3].id, u"2026-03-08"_s);
        QCOMPARE(plan.days[3].date.secsTo(plan.days[4].date), 23 * 3600);
        QCOMPARE(plan.days[4].date, QDateTime(QDate(2026, 3, 9), QTime(0, 0), newYork));
        QCOMPARE(describe(plan.days[3]), QStringList{u"task:before@03-08 23:30"_s});
        QCOMPARE(describe(plan.days[4]), QStringList{u"task:after@03-09 00:30"_s});
    }

    void labelFollowsTheLocaleWhileTheIdDoesNot()
    {
        WeekPlan plan = WeekPlan::build({}, {}, {}, {}, clock().now(), 2);
        QCOMPARE(plan.days[0].label, u"Thu, Mar 5"_s);
        QCOMPARE(plan.days[0].id, u"2026-03-05"_s);
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        plan = WeekPlan::build({}, {}, {}, {}, clock().now(), 2);
        QCOMPARE(plan.days[1].label, QLocale().toString(QDate(2026, 3, 6), u"ddd, MMM d"_s));
        QVERIFY(plan.days[1].label != u"Fri, Mar 6"_s);
        QCOMPARE(plan.days[1].id, u"2026-03-06"_s);
    }

    void openWaitingOnsAndWho()
    {
        const WeekPlan plan = WeekPlan::build({}, {}, {}, {waiting(u"the quote"_s, u"Noor"_s, u"+15550100"_s),
                                                          waiting(u"replied"_s, u"Kim"_s, {}, at(0, 8)),
                                                          waiting(u"by handle"_s, {}, u"+15550101"_s),
                                                          waiting(u"nobody"_s, {}, {}),
                                                          waiting(u"empty name"_s, u""_s, u"+15550102"_s)},
                                              clock().now(), 7);
        QStringList lines;
        for (const WeekPlanEntry &entry : plan.openWaiting) {
            QCOMPARE(entry.kind, u"waiting"_s);
            QVERIFY(!entry.time);
            lines.append(entry.text + u'|' + entry.who.value_or(u"<none>"_s));
        }
        QCOMPARE(lines, QStringList({u"the quote|Noor"_s, u"by handle|+15550101"_s, u"nobody|Someone"_s,
                                     u"empty name|"_s}));
        QVERIFY(plan.hasContent());
        for (const WeekPlanDay &day : plan.days)
            QVERIFY(day.entries.isEmpty());
    }

    void promptText()
    {
        const WeekPlan empty = WeekPlan::build({}, {}, {}, {}, clock().now(), 7);
        QCOMPARE(WeekPlan::promptText(empty.days, empty.openWaiting), u"(nothing scheduled this week)"_s);

        const WeekPlan waitingOnly =
            WeekPlan::build({}, {}, {}, {waiting(u"the quote"_s, u"Noor"_s, {}), waiting(u"keys"_s, u""_s, {})},
                            clock().now(), 7);
        QCOMPARE(WeekPlan::promptText(waitingOnly.days, waitingOnly.openWaiting),
                 u"Still waiting on:\n  - the quote \u2014 Noor\n  - keys \u2014 "_s);

        const WeekPlan full = WeekPlan::build({{u"Renew the registration"_s, at(0, 0)}},
                                              {{u"Dentist"_s, at(2, 14)}},
                                              {commitment(u"Send the deck"_s, at(2, 9), u"Sam"_s)},
                                              {waiting(u"the lease"_s, {}, {})}, clock().now(), 7);
        QCOMPARE(WeekPlan::promptText(full.days, full.openWaiting),
                 u"Thu, Mar 5 (today):\n"
                 "  - [task] Renew the registration\n"
                 "Sat, Mar 7:\n"
                 "  - [commitment] Send the deck \u2014 Sam\n"
                 "  - [event] Dentist\n"
                 "Still waiting on:\n"
                 "  - the lease \u2014 Someone"_s);
    }
};

VELMO_TEST_CLASS(WeekPlanTest)

} // namespace velmo::test

#include "week_plan_test.moc"
