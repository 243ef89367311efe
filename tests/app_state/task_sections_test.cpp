/*
 * Checks how tasks are grouped and ordered for display: which due-date bucket a due time falls in,
 * how a group's rows are ordered from a stored order, sort indexes and due times, how view
 * preferences and collapse flags are read back from the defaults store, and which sections and day
 * subsections buildAll lays out. Before each test, setUp pins a manual clock to a fixed Wednesday
 * morning in New York, and every timestamp is built in that zone. Small helpers make rows and
 * flatten a section list into one string, so a whole layout is checked by a single comparison.
 */
#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_bucket.h"
#include "app_state/tasks/task_group_maps.h"
#include "app_state/tasks/task_section.h"
#include "app_state/tasks/task_view_prefs.h"
#include "platform/defaults_store.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// Registering both enums as metatypes lets them serve as QTest data columns and be read back with
// QFETCH in the data-driven id test.
Q_DECLARE_METATYPE(velmo::TaskViewPrefs::WeekView)
Q_DECLARE_METATYPE(velmo::TaskViewPrefs::WeekStart)

namespace velmo::test {

namespace {

using WeekView = TaskViewPrefs::WeekView;
using WeekStart = TaskViewPrefs::WeekStart;

// Every timestamp here is built in this zone, so day edges and the spring clock change follow New
// York rather than the machine's own zone.
const QTimeZone york("America/New_York");

// The time defaults to midnight, so at(day) is the first instant of that calendar day, which is
// the instant the bucket edges below are tested at.
QDateTime at(QDate day, QTime time = QTime(0, 0))
{
    return QDateTime(day, time, york);
}

// The title equals the id, so rows are told apart by id alone. Due, priority and sortIndex stay
// unset unless given, and those are what the ordering and bucketing cases vary.
UITask row(const QString &id, std::optional<QDateTime> due = std::nullopt, std::optional<QString> priority = {},
           std::optional<qint64> sortIndex = {})
{
    UITask task;
    task.id = id;
    task.title = id;
    task.due = std::move(due);
    task.priority = std::move(priority);
    task.sortIndex = sortIndex;
    return task;
}

// Comma-joined ids in list order, the compact form every ordering assertion compares against.
QString ids(const QList<UITask> &rows)
{
    QStringList result;
    for (const UITask &task : rows)
        result.append(task.id);
    return result.join(u',');
}

// "id[rows]" per section, with "{day[rows] ...}" for sections with days.
QString describe(const QList<TaskSection> &sections)
{
    QStringList parts;
    for (const TaskSection &section : sections) {
        QString part = section.id + u'[' + ids(section.tasks) + u']';
        if (!section.days.isEmpty()) {
            QStringList days;
            // A star marks the subsection flagged as today, so the expected strings also pin which
            // day the layout treats as current.
            for (const DaySubsection &day : section.days)
                days.append(day.id + (day.isToday ? u"*"_s : QString()) + u'[' + ids(day.tasks) + u']');
            part += u'{' + days.join(u' ') + u'}';
        }
        parts.append(part);
    }
    return parts.join(u' ');
}

// Writes straight into the shared store, past the typed setters, so tests can plant values those
// setters never write, such as malformed or wrongly typed entries.
void store(const QString &key, const QVariant &value)
{
    DefaultsStore::standard().setValue(key, value);
}

} // namespace

// Due-date buckets, row orders, view preferences and the sections drawn.
class TaskSectionsTest : public TestCase
{
    Q_OBJECT

protected:
    // Runs before each test, so bucket edges and "today" are the same on every machine. Tests that
    // need another day move the clock or pass their own now.
    void setUp() override
    {
        clock().setTimeZone(york);
        // Wednesday 5 March 2025; the clocks go forward on Sunday the 9th.
        clock().setNow(at(QDate(2025, 3, 5), QTime(10, 0)));
    }

private slots:
    // Cases sit on both sides of each edge. Urgent ends exactly at 23:59:59 today, and half a
    // second later is already thisWeek. thisWeek still holds 00:00 on day +7 and nextWeek 00:00 on
    // day +14; one minute later each falls into the next bucket. A row with no due date lands in
    // future.
    void buckets_data()
    {
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<int>("bucket");

        const QDate today(2025, 3, 5);
        QTest::newRow("yesterday") << at(today.addDays(-1), QTime(9, 0)) << int(TaskBucket::urgent);
        QTest::newRow("today 23:59") << at(today, QTime(23, 59)) << int(TaskBucket::urgent);
        QTest::newRow("today 23:59:59") << at(today, QTime(23, 59, 59)) << int(TaskBucket::urgent);
        QTest::newRow("within the last second") << at(today, QTime(23, 59, 59, 500)) << int(TaskBucket::thisWeek);
        QTest::newRow("tomorrow 00:00") << at(today.addDays(1)) << int(TaskBucket::thisWeek);
        // Seven calendar days, across the clock change: not 7 × 24 hours.
        QTest::newRow("day +7") << at(today.addDays(7)) << int(TaskBucket::thisWeek);
        QTest::newRow("day +7 and a minute") << at(today.addDays(7), QTime(0, 1)) << int(TaskBucket::nextWeek);
        QTest::newRow("day +14") << at(today.addDays(14)) << int(TaskBucket::nextWeek);
        QTest::newRow("day +14 and a minute") << at(today.addDays(14), QTime(0, 1)) << int(TaskBucket::future);
        QTest::newRow("no due") << QDateTime() << int(TaskBucket::future);
    }

    // A missing due date is passed as nullopt rather than as an invalid QDateTime. value() assumes
    // forDueDate yields a bucket for every input, the undated one included.
    void buckets()
    {
        QFETCH(QDateTime, due);
        QFETCH(int, bucket);
        const std::optional<QDateTime> dueOrNone = due.isValid() ? std::optional(due) : std::nullopt;
        QCOMPARE(int(TaskBucket::forDueDate(dueOrNone).value()), bucket);
    }

    // groupTasks returns buckets in bucket order whatever the input order, and leaves out empty
    // ones (here nextWeek). The row due today at 8:00, which forDueDate puts in the urgent bucket,
    // is reported under the raw value dueToday. Within future, the dated row comes before the
    // undated one.
    void groupsByBucket()
    {
        const QDate today(2025, 3, 5);
        const QList<UITask> rows{row(u"far"_s, at(today.addDays(30))), row(u"now"_s, at(today, QTime(8, 0))),
                                 row(u"none"_s), row(u"soon"_s, at(today.addDays(2)))};
        QStringList groups;
        for (const auto &[bucket, members] : TaskBucket::groupTasks(rows))
            groups.append(bucket.rawValue() + u'[' + ids(members) + u']');
        QCOMPARE(groups.join(u' '), u"dueToday[now] thisWeek[soon] future[far,none]"_s);
    }

    // Without a usable stored list the default order applies: rows with a sort index come first,
    // lowest index first (d 1, c 2), then the rest by due time (a before b). A usable list puts
    // its known ids first, in stored order and each once, and the other rows after it, so b,a
    // gives b,a,c,d. An empty list, a plain string, or a list holding any non-text item (as in d
    // plus 3) is ignored entirely and the default order returned.
    void storedOrders_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("order");

        // a due tomorrow, b the day after, c next month, d never; sort
        // indexes d 1, c 2, none for a and b.
        QTest::newRow("stored b, a") << QVariant(QStringList{u"b"_s, u"a"_s}) << u"b,a,c,d"_s;
        QTest::newRow("nothing stored") << QVariant() << u"d,c,a,b"_s;
        QTest::newRow("empty list") << QVariant(QStringList{}) << u"d,c,a,b"_s;
        QTest::newRow("not a list") << QVariant(u"b,a"_s) << u"d,c,a,b"_s;
        QTest::newRow("unknown and repeated ids") << QVariant(QStringList{u"x"_s, u"c"_s, u"a"_s, u"c"_s})
                                                  << u"c,a,b,d"_s;
        QTest::newRow("list of texts") << QVariant(QVariantList{u"d"_s, u"a"_s}) << u"d,a,b,c"_s;
        QTest::newRow("list with a number") << QVariant(QVariantList{u"d"_s, 3}) << u"d,c,a,b"_s;
    }

    // The key is tasks.order plus the group id passed to orderTasks. Only valid variants are
    // written, so the "nothing stored" case leaves the key absent instead of holding an invalid
    // value.
    void storedOrders()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, order);
        if (stored.isValid())
            store(u"tasks.order.future"_s, stored);
        const QDate today(2025, 3, 5);
        const QList<UITask> rows{row(u"a"_s, at(today.addDays(1))), row(u"b"_s, at(today.addDays(2))),
                                 row(u"c"_s, at(today.addDays(30)), {}, 2), row(u"d"_s, {}, {}, 1)};
        QCOMPARE(ids(TaskSection::orderTasks(rows, u"future"_s)), order);
    }

    // A sort index outranks a missing one even when neither row has a due date. Between two rows
    // on the same day, the earlier time wins. Rows with nothing to compare keep their input order.
    // Nothing is stored for group g, so only these defaults apply.
    void sortIndexOrder()
    {
        const QDate day(2025, 3, 6);
        QCOMPARE(ids(TaskSection::orderTasks({row(u"none"_s), row(u"three"_s, {}, {}, 3)}, u"g"_s)), u"three,none"_s);
        QCOMPARE(ids(TaskSection::orderTasks({row(u"late"_s, at(day, QTime(9, 0))), row(u"early"_s, at(day))},
                                             u"g"_s)),
                 u"early,late"_s);
        QCOMPARE(ids(TaskSection::orderTasks({row(u"x"_s), row(u"y"_s), row(u"z"_s)}, u"g"_s)), u"x,y,z"_s);
    }

    // The input order is scrambled on purpose. sortByRank gives thisWeek, overdue and future, then
    // all and low after them. rank puts urgent at -1 and nextWeek at 2.
    void ranks()
    {
        const QList<TaskSection> sections{{u"low"_s, {}, {}, false, {}},
                                          {u"all"_s, {}, {}, false, {}},
                                          {u"future"_s, {}, {}, false, {}},
                                          {u"overdue"_s, {}, {}, false, {}},
                                          {u"thisWeek"_s, {}, {}, false, {}}};
        QStringList order;
        for (const TaskSection &section : TaskSection::sortByRank(sections))
            order.append(section.id);
        QCOMPARE(order, (QStringList{u"thisWeek"_s, u"overdue"_s, u"future"_s, u"all"_s, u"low"_s}));
        QCOMPARE(TaskSection::rank(u"urgent"_s), -1);
        QCOMPARE(TaskSection::rank(u"nextWeek"_s), 2);
    }

    // Fresh defaults are the weekdaysWeekend view and a false week start. An unrecognised stored
    // view such as "weekly" falls back to the default, while "sevenDays" is read, and setWeekView
    // writes the raw string itself. Week start is true only for monday's raw value, not for the
    // capitalised "Monday". Collapse flags written by the setter read back, but a stored "yes"
    // string does not count as collapsed.
    void viewPreferences()
    {
        QCOMPARE(TaskViewPrefs::weekView(), WeekView::weekdaysWeekend);
        QVERIFY(!TaskViewPrefs::weekStart());
        store(u"tasks.weekView"_s, u"weekly"_s);
        QCOMPARE(TaskViewPrefs::weekView(), WeekView::weekdaysWeekend);
        store(u"tasks.weekView"_s, u"sevenDays"_s);
        QCOMPARE(TaskViewPrefs::weekView(), WeekView::sevenDays);
        TaskViewPrefs::setWeekView(WeekView::off);
        QCOMPARE(DefaultsStore::standard().value(u"tasks.weekView"_s), QVariant(u"off"_s));
        QCOMPARE(TaskViewPrefs::weekView(), WeekView::off);

        store(u"tasks.weekStart"_s, u"Monday"_s);
        QVERIFY(!TaskViewPrefs::weekStart());
        store(u"tasks.weekStart"_s, TaskViewPrefs::rawValue(TaskViewPrefs::WeekStart::monday));
        QVERIFY(TaskViewPrefs::weekStart());

        QVERIFY(!isTaskSectionCollapsed(u"urgent"_s));
        setTaskSectionCollapsed(u"urgent"_s, true);
        QVERIFY(isTaskSectionCollapsed(u"urgent"_s));
        store(u"tasks.collapsed.low"_s, u"yes"_s);
        QVERIFY(!isTaskSectionCollapsed(u"low"_s));
    }

    // With the view off there are no day subsections, and an empty list gives no sections at all.
    // Priority sections exist only for high and low, and a medium row is placed in no section. A
    // high row goes to the urgent section and a plain row due today to dueToday. Both are titled
    // Urgent but keep separate ids, and collapse flags and stored orders are keyed by those ids.
    void bucketLayout()
    {
        const QDateTime now = clock().now();
        const QDate today(2025, 3, 5);
        QCOMPARE(describe(TaskSection::buildAll({}, now, WeekView::off, false)), QString());
        // High and low only: nothing between them. Other priorities are hidden.
        const QList<UITask> flagged{row(u"lo"_s, {}, u"low"_s), row(u"hi"_s, {}, u"high"_s),
                                    row(u"odd"_s, {}, u"medium"_s)};
        QCOMPARE(describe(TaskSection::buildAll(flagged, now, WeekView::off, false)), u"urgent[hi] low[lo]"_s);
        // A high row and a plain row due today: two sections titled "Urgent",
        // each with an id of its own.
        const QList<UITask> rows{row(u"plain"_s, at(today, QTime(15, 0))), row(u"hi"_s, {}, u"high"_s),
                                 row(u"later"_s, at(today.addDays(9)))};
        const QList<TaskSection> sections = TaskSection::buildAll(rows, now, WeekView::off, false);
        QCOMPARE(describe(sections), u"urgent[hi] dueToday[plain] nextWeek[later]"_s);
        QCOMPARE(sections.at(0).title, u"Urgent"_s);
        QCOMPARE(sections.at(1).title, u"Urgent"_s);
        QCOMPARE(sections.at(2).title, u"Next Week"_s);
    }

    // The expected strings assume the system locale's working days run Monday to Friday, so on
    // other locales the test is skipped rather than failed.
    void weekViewFromAWednesday()
    {
        if (QLocale::system().weekdays() != QList<Qt::DayOfWeek>{Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday,
                                                                 Qt::Friday})
            QSKIP("the system locale's weekend is not Saturday and Sunday");
        // With a true week start, the week runs Monday to Sunday around this Wednesday. Tuesday's
        // row is overdue rather than placed in its day, so day:tuesday stays empty. Next week is
        // the following calendar week, from day +5 to day +11, with day ids prefixed "next:". The
        // row at day +12 falls to future along with the undated one.
        const QDate wednesday(2025, 6, 11);
        const QDateTime now = at(wednesday, QTime(10, 0));
        clock().setNow(now);
        const QList<UITask> rows{
            row(u"tue"_s, at(wednesday.addDays(-1), QTime(9, 0))), row(u"wed"_s, at(wednesday, QTime(18, 0))),
            row(u"sat"_s, at(wednesday.addDays(3))),               row(u"nextSun"_s, at(wednesday.addDays(11))),
            row(u"nextMon"_s, at(wednesday.addDays(5))),           row(u"after"_s, at(wednesday.addDays(12))),
            row(u"none"_s)};

        QList<TaskSection> sections = TaskSection::buildAll(rows, now, WeekView::sevenDays, true);
        QCOMPARE(describe(sections),
                 u"thisWeek[wed,sat]{day:monday[] day:tuesday[] today*[wed] day:thursday[] day:friday[] "
                 "day:saturday[sat] day:sunday[]} overdue[tue] nextWeek[nextMon,nextSun]{next:day:monday[nextMon] "
                 "next:day:tuesday[] next:day:wednesday[] next:day:thursday[] next:day:friday[] "
                 "next:day:saturday[] next:day:sunday[nextSun]} future[after,none]"_s);
        // Section titles add the week's first and last dates as month/day joined by an en dash.
        // Day titles use the system locale's short weekday and day number, except today's, which
        // reads Today.
        QCOMPARE(sections.at(0).title, u"This Week · 6/9–6/15"_s);
        QCOMPARE(sections.at(2).title, u"Next Week · 6/16–6/22"_s);
        QCOMPARE(sections.at(0).days.at(0).title, QLocale::system().toString(QDate(2025, 6, 9), u"ddd d"_s));
        QCOMPARE(sections.at(0).days.at(2).title, u"Today"_s);

        // The weekdays-and-weekend view keeps the five weekday subsections and pools Saturday and
        // Sunday into one titled Weekend; in next week's section its id is next:weekend.
        sections = TaskSection::buildAll(rows, now, WeekView::weekdaysWeekend, true);
        QCOMPARE(describe({sections.at(0)}),
                 u"thisWeek[wed,sat]{day:monday[] day:tuesday[] today*[wed] day:thursday[] day:friday[] "
                 "weekend[sat]}"_s);
        QCOMPARE(sections.at(0).days.last().title, u"Weekend"_s);
        QCOMPARE(sections.at(2).days.last().id, u"next:weekend"_s);

        // No rows: only "thisWeek" with its empty days; high and low around it.
        QCOMPARE(describe(TaskSection::buildAll({}, now, WeekView::sevenDays, true)),
                 u"thisWeek[]{day:monday[] day:tuesday[] today*[] day:thursday[] day:friday[] day:saturday[] "
                 "day:sunday[]}"_s);
        QCOMPARE(describe(TaskSection::buildAll({row(u"hi"_s, {}, u"high"_s), row(u"lo"_s, {}, u"low"_s)}, now,
                                                WeekView::weekdaysWeekend, true)),
                 u"urgent[hi] thisWeek[]{day:monday[] day:tuesday[] today*[] day:thursday[] day:friday[] "
                 "weekend[]} low[lo]"_s);
    }

    void sundayStartOnASunday()
    {
        if (QLocale::system().weekdays() != QList<Qt::DayOfWeek>{Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday,
                                                                 Qt::Friday})
            QSKIP("the system locale's weekend is not Saturday and Sunday");
        // Here the week start is false, so the week starts on Sunday; on a Sunday it runs from
        // today to day +6. Only now is passed in, and the clock stays on setUp's instant.
        const QDate sunday(2025, 6, 15);
        const QDateTime now = at(sunday, QTime(10, 0));
        const QList<UITask> rows{row(u"today"_s, at(sunday, QTime(17, 0))), row(u"fri"_s, at(sunday.addDays(5)))};
        const QList<TaskSection> sections = TaskSection::buildAll(rows, now, WeekView::weekdaysWeekend, false);
        // Today's Sunday falls in the pooled weekend, which therefore carries the today mark while
        // still sitting after Friday. The section lists fri before today although today is due
        // first, matching the order of its subsections.
        QCOMPARE(describe(sections),
                 u"thisWeek[fri,today]{day:monday[] day:tuesday[] day:wednesday[] day:thursday[] day:friday[fri] "
                 "weekend*[today]}"_s);
        QCOMPARE(sections.at(0).title, u"This Week · 6/15–6/21"_s);
    }

    // Adds one row per view, week start and sample day. Row names use the C locale's day name, so
    // they read the same on any system.
    void idsAreUniqueInEveryView_data()
    {
        QTest::addColumn<WeekView>("view");
        QTest::addColumn<WeekStart>("start");
        QTest::addColumn<QDate>("today");

        // A Wednesday, a Saturday and a Sunday: the days the week start and
        // the pooled weekend treat apart.
        const QList<QDate> days{QDate(2025, 6, 11), QDate(2025, 6, 14), QDate(2025, 6, 15)};
        for (const WeekView view : TaskViewPrefs::weekViews()) {
            for (const WeekStart start : TaskViewPrefs::weekStarts()) {
                for (const QDate day : days)
                    QTest::addRow("%s, %s start, %s", qPrintable(TaskViewPrefs::rawValue(view)),
                                  qPrintable(TaskViewPrefs::rawValue(start)),
                                  qPrintable(QLocale::c().toString(day, u"dddd"_s)))
                        << view << start << day;
            }
        }
    }

    // Under every stored view, no two sections or days share an id, and the
    // group each row is drawn in lists it.
    void idsAreUniqueInEveryView()
    {
        QFETCH(WeekView, view);
        QFETCH(WeekStart, start);
        QFETCH(QDate, today);
        // The view goes through its setter and the start through a raw write, and both are read
        // back through the getters, so the layout is built from what the store yields.
        // buildTaskSectionsWithPrefs below takes no view arguments.
        TaskViewPrefs::setWeekView(view);
        store(u"tasks.weekStart"_s, TaskViewPrefs::rawValue(start));
        const QDateTime now = at(today, QTime(10, 0));
        // The clock is moved too, so anything that reads the clock rather than now sees the same
        // day.
        clock().setNow(now);
        // Both priorities, overdue, every day of a fortnight, later and never.
        QList<UITask> rows{row(u"hi"_s, at(today), u"high"_s), row(u"hiNone"_s, {}, u"high"_s),
                           row(u"lo"_s, {}, u"low"_s), row(u"overdue"_s, at(today.addDays(-3))), row(u"none"_s),
                           row(u"far"_s, at(today.addDays(40)))};
        // Offsets 0 to 15 give a row on every day from today through the end of next week,
        // whichever start day is stored.
        for (int offset = 0; offset <= 15; ++offset)
            rows.append(row(u"day"_s + QString::number(offset), at(today.addDays(offset), QTime(9, 0))));

        QStringList ids;
        for (const TaskSection &section :
             TaskSection::buildAll(rows, now, TaskViewPrefs::weekView(), TaskViewPrefs::weekStart())) {
            ids.append(section.id);
            for (const DaySubsection &day : section.days)
                ids.append(day.id);
        }
        // Section and day ids share one list, so a day id may not repeat a section id either. On
        // failure the message prints every id in order.
        QStringList distinct = ids;
        distinct.removeDuplicates();
        QVERIFY2(distinct.size() == ids.size(), qPrintable(ids.join(u' ')));

        // Every row, including priority and undated ones, must map to a group whose own list
        // contains it, so the two maps agree.
        const TaskGroupMaps maps = buildTaskSectionsWithPrefs(rows, now);
        for (const UITask &task : rows) {
            const QString group = maps.groupOfTask.value(task.id);
            QVERIFY2(maps.tasksOfGroup.value(group).contains(task.id), qPrintable(task.id + u" in "_s + group));
        }
    }

    // Collapsing either "Urgent" of the bucket layout leaves the other open.
    void urgentSectionsCollapseApart()
    {
        const QList<TaskSection> sections = TaskSection::buildAll(
            {row(u"hi"_s, {}, u"high"_s), row(u"plain"_s, at(QDate(2025, 3, 5), QTime(15, 0)))}, clock().now(),
            WeekView::off, false);
        QCOMPARE(sections.size(), 2);
        const QString high = sections.at(0).id;
        const QString due = sections.at(1).id;
        // Collapse flags are keyed by section id and the two ids differ, so setting one leaves the
        // other as it was.
        setTaskSectionCollapsed(high, true);
        QVERIFY(!isTaskSectionCollapsed(due));
        setTaskSectionCollapsed(high, false);
        setTaskSectionCollapsed(due, true);
        QVERIFY(!isTaskSectionCollapsed(high));
        QVERIFY(isTaskSectionCollapsed(due));
    }

    // An order and a collapse flag stored under "urgent" when both sections
    // bore that id: each section shows them as before, and from the first
    // change of either the two go apart.
    void sharedUrgentValuesPartOnFirstChange()
    {
        const QDate today(2025, 3, 5);
        const auto sections = [&] {
            // The high rows are due on later days yet still go to the high section, while the
            // three plain rows due today form dueToday.
            const QList<UITask> rows{row(u"h1"_s, at(today.addDays(1)), u"high"_s),
                                     row(u"h2"_s, at(today.addDays(2)), u"high"_s),
                                     row(u"d1"_s, at(today, QTime(8, 0))), row(u"d2"_s, at(today, QTime(9, 0))),
                                     row(u"d3"_s, at(today, QTime(11, 0)))};
            return describe(TaskSection::buildAll(rows, clock().now(), WeekView::off, false));
        };
        // The bucket's order with a high row, dragged within its section, appended.
        store(u"tasks.order.urgent"_s, QStringList{u"d3"_s, u"d1"_s, u"h2"_s});
        store(u"tasks.collapsed.urgent"_s, true);
        // Both sections read the shared values, each skipping ids it does not hold: urgent gets h2
        // then h1, and dueToday gets d3, d1 then d2. The shared collapse flag shows on dueToday
        // too.
        QCOMPARE(sections(), u"urgent[h2,h1] dueToday[d3,d1,d2]"_s);
        QVERIFY(isTaskSectionCollapsed(u"dueToday"_s));

        // After urgent's first change, dueToday still shows the shared order and flag, so the
        // change keeps them for dueToday rather than dropping them.
        storeTaskOrder(u"urgent"_s, {u"h1"_s, u"h2"_s});
        setTaskSectionCollapsed(u"urgent"_s, false);
        QCOMPARE(sections(), u"urgent[h1,h2] dueToday[d3,d1,d2]"_s);
        QVERIFY(isTaskSectionCollapsed(u"dueToday"_s));
        // Once dueToday has its own order, the shared one no longer applies. d2 leads, and d1 and
        // d3 follow by due time (8:00 before 11:00) rather than in the old d3,d1 order.
        storeTaskOrder(u"dueToday"_s, {u"d2"_s});
        setTaskSectionCollapsed(u"dueToday"_s, false);
        QCOMPARE(sections(), u"urgent[h1,h2] dueToday[d2,d1,d3]"_s);
        // dueToday's change leaves urgent's stored order untouched.
        QCOMPARE(storedTaskOrder(u"urgent"_s), (QStringList{u"h1"_s, u"h2"_s}));

        // Nothing stored before: the bucket takes nothing from "urgent" later,
        // not even a row that has since left the high section.
        DefaultsStore::standard().clear();
        storeTaskOrder(u"urgent"_s, {u"h2"_s, u"d3"_s});
        setTaskSectionCollapsed(u"urgent"_s, true);
        QCOMPARE(sections(), u"urgent[h2,h1] dueToday[d1,d2,d3]"_s);
        QVERIFY(!isTaskSectionCollapsed(u"dueToday"_s));
    }

    // weekdayKey gives a lowercase weekday name such as monday. rangeLabel writes month/day with
    // no year, even across a year end, joined by an en dash.
    void dayFormats()
    {
        QCOMPARE(DayGrouping::weekdayKey(QDate(2025, 6, 9)), u"monday"_s);
        QCOMPARE(DayGrouping::rangeLabel(QDate(2025, 12, 29), QDate(2026, 1, 4)), u"12/29–1/4"_s);
    }
};

VELMO_TEST_CLASS(TaskSectionsTest)

} // namespace velmo::test

#include "task_sections_test.moc"
