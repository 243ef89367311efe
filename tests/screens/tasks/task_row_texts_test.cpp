/*
 * Table-driven checks of taskrows::dueText, which builds a row's second line from three inputs: a
 * UITask, the section the row sits in, and the list chosen in the filter. Two smaller text helpers
 * are checked alongside it. dueText_data builds reminders and isVelmo tasks, with and without due
 * times and subtitles, and dueText compares each case's output.
 */
#include "screens/tasks/task_row_texts.h"

#include "test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The second line of a row and the texts around it, in the test clock's UTC.
class TaskRowTextsTest : public TestCase
{
    Q_OBJECT

private slots:
    void dueText_data()
    {
        QTest::addColumn<UITask>("task");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("text");

        // Two due times on one day: midnight, expected to show the date alone, and 14:30, which
        // carries the subtitle 2:30 PM.
        const QDateTime midnight(QDate(2026, 1, 15), QTime(0, 0), QTimeZone::utc());
        const QDateTime afternoon(QDate(2026, 1, 15), QTime(14, 30), QTimeZone::utc());
        UITask reminder{.id = u"apple:1"_s, .title = u"Milk"_s, .listName = u"Groceries"_s};
        UITask own{.id = u"velmo:1"_s, .title = u"Rent"_s, .isVelmo = true, .listName = u"Velmo"_s};
        UITask dueMidnight = reminder;
        dueMidnight.due = midnight;
        UITask dueAfternoon = reminder;
        dueAfternoon.due = afternoon;
        // The time part of the expected text comes from subtitle, not from due itself.
        dueAfternoon.subtitle = u"2:30 PM"_s;
        UITask ownWithSubtitle = own;
        ownWithSubtitle.subtitle = u"Due today"_s;

        // In urgent, a midnight due gives just the weekday date, and 14:30 adds a middle dot and
        // the subtitle; dueToday formats the same way.
        QTest::newRow("urgent at midnight") << dueMidnight << u"urgent"_s << u"All"_s << u"Thu, Jan 15"_s;
        QTest::newRow("urgent at 14:30") << dueAfternoon << u"urgent"_s << u"All"_s << u"Thu, Jan 15 · 2:30 PM"_s;
        QTest::newRow("due today, as urgent") << dueAfternoon << u"dueToday"_s << u"All"_s
                                              << u"Thu, Jan 15 · 2:30 PM"_s;
        QTest::newRow("low without due") << reminder << u"low"_s << u"All"_s << u"No due date"_s;
        // In today with All chosen, the list name leads and the subtitle follows. With the task's
        // own list chosen, the name is dropped.
        QTest::newRow("list and subtitle") << dueAfternoon << u"today"_s << u"All"_s << u"Groceries · 2:30 PM"_s;
        QTest::newRow("its own list chosen") << dueAfternoon << u"today"_s << u"Groceries"_s << u"2:30 PM"_s;
        QTest::newRow("reminder alone") << reminder << u"future"_s << u"Groceries"_s << u"No due date"_s;
        // A task with isVelmo set never shows a list name, even with All chosen; with no due and
        // no subtitle it reads "No due date".
        QTest::newRow("own never names its list") << own << u"thisWeek"_s << u"All"_s << u"No due date"_s;
        QTest::newRow("own subtitle") << ownWithSubtitle << u"thisWeek"_s << u"All"_s << u"Due today"_s;
    }

    void dueText()
    {
        QFETCH(UITask, task);
        QFETCH(QString, section);
        QFETCH(QString, selected);
        QFETCH(QString, text);
        QCOMPARE(taskrows::dueText(task, section, selected), text);
    }

    void menuTextsKeepTheirAmpersand()
    {
        // A single ampersand would mark a mnemonic in menu text, so it is doubled to show as
        // itself.
        QCOMPARE(taskrows::escapeMnemonic(u"Home & Garden"_s), u"Home && Garden"_s);
        QCOMPARE(taskrows::headerText(u"Urgent"_s, 3), u"Urgent (3)"_s);
    }
};

VELMO_TEST_CLASS(TaskRowTextsTest)

} // namespace velmo::test

#include "task_row_texts_test.moc"
