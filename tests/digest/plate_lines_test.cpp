/*
 * Tests plateLines, which sorts dated entries, shows at most a given number and sums up the rest
 * in one line. It also tests dueSoon, which reads open reminders through EventKitService from an
 * in-memory calendar store. setUp creates a fresh store with one reminder list. put adds reminders
 * to it, and dueSoonLines runs dueSoon to completion.
 */
#include "digest/plate_lines.h"

#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include "mac/calendar/event_kit_service.h"

#include <QCoroTask>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

using DueDate = CalendarStore::DueDate;

// Due at a time of the day days after 2026-01-15 (the clock's day, UTC).
DueDate dueAt(int days, int hour)
{
    // Has a due hour, minute 0 and a default-constructed QTimeZone.
    return DueDate{QDate(2026, 1, 15).addDays(days), hour, 0, QTimeZone()};
}

DueDate dueOn(int days)
{
    // Date-only due: hour and minute are left empty.
    return DueDate{QDate(2026, 1, 15).addDays(days), std::nullopt, std::nullopt, QTimeZone()};
}

} // namespace

class PlateLinesTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_store = std::make_shared<InMemoryCalendarStore>();
        CalendarStore::Calendar list;
        list.title = u"Inbox"_s;
        list.entityType = CalendarStore::EntityType::Reminder;
        m_list = m_store->addCalendar(list);
    }

    void put(const std::optional<QString> &title, std::optional<DueDate> due, bool completed = false)
    {
        CalendarStore::Reminder reminder;
        reminder.calendarIdentifier = m_list;
        reminder.title = title;
        reminder.due = due;
        reminder.completed = completed;
        m_store->putReminder(reminder);
    }

    QStringList dueSoonLines() const
    {
        const EventKitService service(m_store);
        return QCoro::waitFor(dueSoon(service));
    }

    std::shared_ptr<InMemoryCalendarStore> m_store;
    QString m_list;

private slots:
    void lines_data()
    {
        QTest::addColumn<QList<int>>("dueHours"); // -1: no due date
        QTest::addColumn<QStringList>("lines");
        // Entry i is "r"+i, due at hour dueHours[i]. Sorted, they run r1, r3, r5, r6, r4, r2, r0.
        // Five are shown and the other two become one extra summary line.
        QTest::newRow("seven dated")
            << QList<int>{6, 0, 5, 1, 4, 2, 3}
            << QStringList{u"r1"_s, u"r3"_s, u"r5"_s, u"r6"_s, u"r4"_s, u"2 more — overdue & upcoming"_s};
        // Exactly as many entries as the limit gives no summary line.
        QTest::newRow("exactly five") << QList<int>{4, 3, 2, 1, 0}
                                      << QStringList{u"r4"_s, u"r3"_s, u"r2"_s, u"r1"_s, u"r0"_s};
        // Undated r1 and r3 are dropped. The other four fit under the limit, so no "more" line
        // appears.
        QTest::newRow("undated left out and not counted")
            << QList<int>{3, -1, 1, -1, 2, 0} << QStringList{u"r5"_s, u"r2"_s, u"r4"_s, u"r0"_s};
        // r0 and r1 share a due hour and keep their input order after r2, so the sort must be
        // stable.
        QTest::newRow("ties keep their order") << QList<int>{1, 1, 0} << QStringList{u"r2"_s, u"r0"_s, u"r1"_s};
    }

    void lines()
    {
        QFETCH(QList<int>, dueHours);
        QFETCH(QStringList, lines);
        QList<PlateEntry> entries;
        const QDateTime base(QDate(2026, 1, 15), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < dueHours.size(); ++i) {
            entries.append({u"r"_s + QString::number(i),
                            dueHours.at(i) < 0 ? std::nullopt : std::optional(base.addSecs(3600 * dueHours.at(i)))});
        }
        QCOMPARE(plateLines(entries, 5), lines);
    }

    void dueSoonReadsTheOpenWindow()
    {
        put(u"later today"_s, dueAt(0, 15));
        put(u"today, no time"_s, dueOn(0));
        put(u"last month"_s, dueAt(-31, 9));
        put(u"in fourteen days, no time"_s, dueOn(14));
        put(u"in fifteen days"_s, dueOn(15));
        put(u"done"_s, dueAt(0, 9), true);
        put(u""_s, dueAt(0, 9));
        put(std::nullopt, dueAt(0, 9));
        put(u"someday"_s, std::nullopt);
        // Overdue, today and up to fourteen days out are shown. Fifteen days out, completed,
        // empty-titled, untitled and undated reminders are not. Today's date-only reminder sorts
        // before the one at 15:00.
        QCOMPARE(dueSoonLines(), (QStringList{u"last month"_s, u"today, no time"_s, u"later today"_s,
                                              u"in fourteen days, no time"_s}));
        // Reading the reminders asks the store for access exactly once.
        QCOMPARE(m_store->accessRequests(), 1);
    }

    void noAccessGivesNothing()
    {
        put(u"later today"_s, dueAt(0, 15));
        // With access denied, the existing reminder must not be listed.
        m_store->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::Denied);
        QCOMPARE(dueSoonLines(), QStringList());
        m_store->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::FullAccess);
        // Access is granted, but the answer carries a store error. That too gives an empty list.
        m_store->setAccessAnswer(true, CalendarStore::Error{u"store unreadable"_s});
        QCOMPARE(dueSoonLines(), QStringList());
    }
};

VELMO_TEST_CLASS(PlateLinesTest)
#include "plate_lines_test.moc"
