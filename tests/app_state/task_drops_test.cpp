/*
 * Tests how task day ids resolve to dates, which groups accept drops, what the "Move to…" menu
 * offers, and what TaskDropAction::resolve returns for drops within and across groups. It also
 * checks that the orders stored from reorders feed buildTaskSectionsWithPrefs. setUp pins the
 * clock to a Wednesday at 10:00 in New York and stores a Monday week start in DefaultsStore. The
 * week view and the task orders also live in DefaultsStore, and the code under test reads them
 * from there.
 */
#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_drop_action.h"
#include "app_state/tasks/task_group_maps.h"
#include "app_state/tasks/task_view_prefs.h"
#include "platform/defaults_store.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// Registers the types so QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(velmo::TaskDropAction)
Q_DECLARE_METATYPE(velmo::DayGrouping::MoveTarget)

namespace velmo::test {

namespace {

// Every time in these tests is built in this zone, the same zone setUp gives the clock.
const QTimeZone york("America/New_York");
// Wednesday; with a Monday start its week is 9 to 15 June.
const QDate wednesday(2025, 6, 11);

// The time defaults to midnight, which is what resolved days are compared against.
QDateTime at(QDate day, QTime time = QTime(0, 0))
{
    return QDateTime(day, time, york);
}

// Builds a task row whose title is its id. Only the due date, sort index and priority vary, since
// only those decide a row's group and order.
UITask row(const QString &id, std::optional<QDateTime> due = std::nullopt, std::optional<qint64> sortIndex = {},
           std::optional<QString> priority = {})
{
    UITask task;
    task.id = id;
    task.title = id;
    task.due = std::move(due);
    task.sortIndex = sortIndex;
    task.priority = std::move(priority);
    return task;
}

// True only when the system locale's working days are Monday to Friday; moveMenus depends on this
// to place the weekend on Saturday and Sunday.
bool saturdaySundayWeekend()
{
    return QLocale::system().weekdays()
        == QList<Qt::DayOfWeek>{Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday};
}

// Formats weekday labels through the system locale, as the menu's labels are expected to be.
QString weekdayName(QDate day)
{
    return QLocale::system().toString(day, u"dddd"_s);
}

} // namespace

// Day ids to dates, the "Move to…" menu, the group maps and drops.
class TaskDropsTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        clock().setTimeZone(york);
        clock().setNow(at(wednesday, QTime(10, 0)));
        // Days resolve against a Monday-started week unless a test says otherwise.
        DefaultsStore::standard().setValue(u"tasks.weekStart"_s, u"monday"_s);
    }

private slots:
    // Worked cases from the Wednesday: "weekend" is the Saturday three days later; "nextWeek" and
    // "next:day:monday" are the following Monday; "day:monday" stays in this week even though that
    // day has passed; "next:weekend" is a week after "weekend". Ids that name no single day,
    // including "future" and sections such as "thisWeek", resolve to nothing.
    void dayIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("day");

        QTest::newRow("today") << u"today"_s << wednesday << wednesday;
        QTest::newRow("weekend") << u"weekend"_s << wednesday << QDate(2025, 6, 14);
        QTest::newRow("next week") << u"nextWeek"_s << wednesday << QDate(2025, 6, 16);
        QTest::newRow("a past day") << u"day:monday"_s << wednesday << QDate(2025, 6, 9);
        QTest::newRow("next monday") << u"next:day:monday"_s << wednesday << QDate(2025, 6, 16);
        QTest::newRow("next weekend") << u"next:weekend"_s << wednesday << QDate(2025, 6, 21);
        QTest::newRow("sunday's weekend is behind it") << u"weekend"_s << QDate(2025, 6, 15) << QDate(2025, 6, 14);
        // The week of the clock change: days start at midnight either side.
        QTest::newRow("across the clock change") << u"next:day:monday"_s << QDate(2025, 3, 5) << QDate(2025, 3, 10);
        QTest::newRow("capitalised weekday") << u"day:Monday"_s << wednesday << QDate();
        QTest::newRow("next of nothing") << u"next:"_s << wednesday << QDate();
        QTest::newRow("empty") << QString() << wednesday << QDate();
        QTest::newRow("a section") << u"thisWeek"_s << wednesday << QDate();
        QTest::newRow("future") << u"future"_s << wednesday << QDate();
    }

    void dayIds()
    {
        QFETCH(QString, id);
        QFETCH(QDate, today);
        QFETCH(QDate, day);
        // The clock time is 22:30, late in the local day, so a resolved day that slipped into the
        // next day would show up.
        const std::optional<QDateTime> resolved = DayGrouping::resolveDayID(id, at(today, QTime(22, 30)), true);
        // Maps no result to an invalid date-time, so one comparison covers both resolved and
        // unresolved rows.
        QCOMPARE(resolved.value_or(QDateTime()), day.isValid() ? at(day) : QDateTime());
    }

    // The priority and due-today groups, "future" and day ids accept drops; "thisWeek", "overdue",
    // "all" and an empty id do not. "future" is accepted even though it resolves to no day,
    // because a drop there opens a date picker instead.
    void dropTargets()
    {
        const QDateTime now = clock().now();
        for (const QString &id :
             {u"urgent"_s, u"dueToday"_s, u"low"_s, u"future"_s, u"today"_s, u"next:day:friday"_s})
            QVERIFY2(DayGrouping::isDropTarget(id, now, true), qPrintable(id));
        for (const QString &id : {u"thisWeek"_s, u"overdue"_s, u"all"_s, QString()})
            QVERIFY2(!DayGrouping::isDropTarget(id, now, true), qPrintable(id));
    }

    void moveMenus_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("mondayFirst");
        QTest::addColumn<QList<DayGrouping::MoveTarget>>("menu");

        const auto entry = [](const QString &label, QDate day) { return DayGrouping::MoveTarget{label, at(day)}; };
        const QDate sunday(2025, 6, 15);
        // Next Monday is tomorrow; the weekend is behind.
        QTest::newRow("monday start, sunday") << sunday << true
                                              << QList{entry(u"Today"_s, sunday), entry(u"Tomorrow"_s, sunday.addDays(1))};
        // With a Sunday start the same Sunday lists each weekday up to Friday. "Weekend" is the
        // Saturday six days on. "Next Week" is the Monday eight days on, not the Sunday that
        // begins the next week.
        QTest::newRow("sunday start, sunday")
            << sunday << false
            << QList{entry(u"Today"_s, sunday),
                     entry(u"Tomorrow"_s, sunday.addDays(1)),
                     entry(weekdayName(sunday.addDays(2)), sunday.addDays(2)),
                     entry(weekdayName(sunday.addDays(3)), sunday.addDays(3)),
                     entry(weekdayName(sunday.addDays(4)), sunday.addDays(4)),
                     entry(weekdayName(sunday.addDays(5)), sunday.addDays(5)),
                     entry(u"Weekend"_s, sunday.addDays(6)),
                     entry(u"Next Week"_s, sunday.addDays(8))};
        const QDate monday(2025, 6, 9);
        // From a Monday: weekdays through Friday, "Weekend" five days on, and "Next Week" the
        // following Monday seven days on.
        QTest::newRow("monday start, monday")
            << monday << true
            << QList{entry(u"Today"_s, monday),
                     entry(u"Tomorrow"_s, monday.addDays(1)),
                     entry(weekdayName(monday.addDays(2)), monday.addDays(2)),
                     entry(weekdayName(monday.addDays(3)), monday.addDays(3)),
                     entry(weekdayName(monday.addDays(4)), monday.addDays(4)),
                     entry(u"Weekend"_s, monday.addDays(5)),
                     entry(u"Next Week"_s, monday.addDays(7))};
        // From the Wednesday only Friday lies between tomorrow and the weekend, so the menu has
        // five entries.
        QTest::newRow("monday start, wednesday")
            << wednesday << true
            << QList{entry(u"Today"_s, wednesday), entry(u"Tomorrow"_s, wednesday.addDays(1)),
                     entry(weekdayName(wednesday.addDays(2)), wednesday.addDays(2)),
                     entry(u"Weekend"_s, wednesday.addDays(3)), entry(u"Next Week"_s, wednesday.addDays(5))};
    }

    void moveMenus()
    {
        QFETCH(QDate, today);
        QFETCH(bool, mondayFirst);
        QFETCH(QList<DayGrouping::MoveTarget>, menu);
        if (!saturdaySundayWeekend())
            QSKIP("the system locale's weekend is not Saturday and Sunday");
        const QList<DayGrouping::MoveTarget> made = DayGrouping::moveTargets(at(today, QTime(9, 0)), mondayFirst);
        QStringList labels;
        for (const DayGrouping::MoveTarget &target : made)
            labels.append(target.label);
        // Prints the produced labels on failure, because a mismatch in the menu is otherwise hard
        // to read.
        QVERIFY2(made == menu, qPrintable(labels.join(u", ")));
    }

    // A drop onto a day or onto due-today reschedules to midnight of that day, and "future" asks
    // for a date. The urgent group sets the priority value "high", so group names and priority
    // values differ. Sections without one target day decline, and so does a capitalised day id.
    void dropsIntoOtherGroups_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<TaskDropAction>("action");

        using Drop = TaskDropAction;
        QTest::newRow("today") << u"today"_s << Drop{Drop::Reschedule{at(wednesday)}};
        QTest::newRow("next week") << u"nextWeek"_s << Drop{Drop::Reschedule{at(QDate(2025, 6, 16))}};
        QTest::newRow("a day next week") << u"next:day:tuesday"_s << Drop{Drop::Reschedule{at(QDate(2025, 6, 17))}};
        QTest::newRow("future") << u"future"_s << Drop{Drop::FutureDatePicker{}};
        QTest::newRow("low") << u"low"_s << Drop{Drop::SetPriority{u"low"_s}};
        QTest::newRow("urgent") << u"urgent"_s << Drop{Drop::SetPriority{u"high"_s}};
        QTest::newRow("due today") << u"dueToday"_s << Drop{Drop::Reschedule{at(wednesday)}};
        QTest::newRow("this week") << u"thisWeek"_s << Drop{Drop::Declined{}};
        QTest::newRow("overdue") << u"overdue"_s << Drop{Drop::Declined{}};
        QTest::newRow("unknown day") << u"day:Friday"_s << Drop{Drop::Declined{}};
    }

    void dropsIntoOtherGroups()
    {
        QFETCH(QString, target);
        QFETCH(TaskDropAction, action);
        // A row of Friday this week, in the default week view.
        const QList<UITask> rows{row(u"fri"_s, at(wednesday.addDays(2), QTime(9, 0))), row(u"other"_s)};
        // With no row to drop before, the drop lands on the group's header.
        QCOMPARE(TaskDropAction::resolve(u"fri"_s, target, std::nullopt, rows, clock().now()), action);
    }

    // In this fixture due2 is due the day before yet is expected in the due-today bucket, and
    // someday has neither a due date nor a priority.
    void bucketLayoutUrgentSections_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<TaskDropAction>("action");

        using Drop = TaskDropAction;
        // An empty before-row means the drop goes at the section's end.
        const std::optional<QString> end;
        // Within either section: its own rows only, the other's untouched.
        QTest::newRow("high within") << u"hi2"_s << u"urgent"_s << std::optional(u"hi1"_s)
                                     << Drop{Drop::Reorder{u"urgent"_s, {u"hi2"_s, u"hi1"_s}}};
        QTest::newRow("high to the end") << u"hi1"_s << u"urgent"_s << end
                                         << Drop{Drop::Reorder{u"urgent"_s, {u"hi2"_s, u"hi1"_s}}};
        QTest::newRow("due within") << u"due2"_s << u"dueToday"_s << std::optional(u"due1"_s)
                                    << Drop{Drop::Reorder{u"dueToday"_s, {u"due2"_s, u"due1"_s}}};
        // Between them, as between any two sections.
        QTest::newRow("due onto high") << u"due1"_s << u"urgent"_s << end << Drop{Drop::SetPriority{u"high"_s}};
        QTest::newRow("due onto a high row") << u"due1"_s << u"urgent"_s << std::optional(u"hi1"_s)
                                             << Drop{Drop::SetPriority{u"high"_s}};
        QTest::newRow("high onto due") << u"hi1"_s << u"dueToday"_s << end << Drop{Drop::Reschedule{at(wednesday)}};
        QTest::newRow("later onto due") << u"someday"_s << u"dueToday"_s << std::optional(u"due2"_s)
                                        << Drop{Drop::Reschedule{at(wednesday)}};
        QTest::newRow("later onto high") << u"someday"_s << u"urgent"_s << end << Drop{Drop::SetPriority{u"high"_s}};
    }

    // The high-priority section and the due-today bucket, both "Urgent" in
    // the bucket layout, are groups of their own.
    void bucketLayoutUrgentSections()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(std::optional<QString>, before);
        QFETCH(TaskDropAction, action);
        // The bucket layout is used only with the week view off.
        TaskViewPrefs::setWeekView(TaskViewPrefs::WeekView::off);
        const QList<UITask> rows{row(u"hi1"_s, {}, 1, u"high"_s), row(u"hi2"_s, {}, 2, u"high"_s),
                                 row(u"due1"_s, at(wednesday, QTime(8, 0))),
                                 row(u"due2"_s, at(wednesday.addDays(-1), QTime(15, 0))), row(u"someday"_s)};
        QCOMPARE(TaskDropAction::resolve(dragged, target, before, rows, clock().now()), action);
    }

    // A reorder within either "Urgent", stored, leaves the other's order.
    void urgentOrdersStayApart()
    {
        TaskViewPrefs::setWeekView(TaskViewPrefs::WeekView::off);
        const QList<UITask> rows{row(u"hi1"_s, {}, 1, u"high"_s), row(u"hi2"_s, {}, 2, u"high"_s),
                                 row(u"due1"_s, at(wednesday, QTime(8, 0))), row(u"due2"_s, at(wednesday, QTime(9, 0)))};
        // Resolves a drop that must be a reorder and stores the resulting order under its group
        // id.
        const auto dropAndStore = [&](const QString &dragged, const QString &group, const QString &before) {
            const TaskDropAction action = TaskDropAction::resolve(dragged, group, before, rows, clock().now());
            const auto *reorder = std::get_if<TaskDropAction::Reorder>(&action.value);
            QVERIFY(reorder);
            storeTaskOrder(reorder->dayID, reorder->orderedIDs);
        };
        dropAndStore(u"due2"_s, u"dueToday"_s, u"due1"_s);
        dropAndStore(u"hi2"_s, u"urgent"_s, u"hi1"_s);
        // The stored orders win over the rows' own sort indexes and due times: urgent reads hi2,
        // hi1 and due-today reads due2, due1.
        const TaskGroupMaps maps = buildTaskSectionsWithPrefs(rows, clock().now());
        QCOMPARE(maps.tasksOfGroup.value(u"urgent"_s), (QStringList{u"hi2"_s, u"hi1"_s}));
        QCOMPARE(maps.tasksOfGroup.value(u"dueToday"_s), (QStringList{u"due2"_s, u"due1"_s}));
        QCOMPARE(maps.groupOfTask.value(u"hi1"_s), u"urgent"_s);
        QCOMPARE(maps.groupOfTask.value(u"due1"_s), u"dueToday"_s);
    }

    // The rows are listed C, A, B but sorted by index, so the group's order is A, B, C. For
    // example, "A before C" takes A out, leaving B, C, and inserts it before C, giving B, A, C. A
    // before-row that is not in the group, such as X, counts as the end.
    void reordersWithinAGroup_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<TaskDropAction>("action");

        using Drop = TaskDropAction;
        const auto reorder = [](QStringList ids) { return Drop{Drop::Reorder{u"future"_s, std::move(ids)}}; };
        QTest::newRow("C before A") << u"C"_s << std::optional(u"A"_s) << reorder({u"C"_s, u"A"_s, u"B"_s});
        QTest::newRow("A before C") << u"A"_s << std::optional(u"C"_s) << reorder({u"B"_s, u"A"_s, u"C"_s});
        QTest::newRow("A on the header") << u"A"_s << std::optional<QString>() << reorder({u"B"_s, u"C"_s, u"A"_s});
        // A drop that leaves the order unchanged still resolves to a reorder.
        QTest::newRow("A before B") << u"A"_s << std::optional(u"B"_s) << reorder({u"A"_s, u"B"_s, u"C"_s});
        QTest::newRow("before a row elsewhere") << u"B"_s << std::optional(u"X"_s)
                                                << reorder({u"A"_s, u"C"_s, u"B"_s});
        // A row dropped before itself, or one that is not in the rows, is declined.
        QTest::newRow("A before A") << u"A"_s << std::optional(u"A"_s) << Drop{Drop::Declined{}};
        QTest::newRow("not visible") << u"gone"_s << std::optional<QString>() << Drop{Drop::Declined{}};
    }

    void reordersWithinAGroup()
    {
        QFETCH(QString, dragged);
        QFETCH(std::optional<QString>, before);
        QFETCH(TaskDropAction, action);
        const QList<UITask> rows{row(u"C"_s, {}, 3), row(u"A"_s, {}, 1), row(u"B"_s, {}, 2)};
        QCOMPARE(TaskDropAction::resolve(dragged, u"future"_s, before, rows, clock().now()), action);
    }
};

VELMO_TEST_CLASS(TaskDropsTest)

} // namespace velmo::test

#include "task_drops_test.moc"
