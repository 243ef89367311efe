/*
 * Exercises the two sheets the tasks view opens: the new-task sheet, reached by Ctrl+N, and the
 * future date picker. The picker is opened by setFutureDropTask or by a drop on the future
 * section. newTaskSheet walks the sheet through a blank title, then a save refused by the store's
 * access answer, then a granted save that adds one reminder. dateSheet checks that both ways of
 * dismissing leave the due date alone, and that confirming the preselected date patches the
 * backend row and emits confirmed once.
 */
#include "screens/tasks/future_date_picker_sheet.h"
#include "screens/tasks/mac_task_add_view.h"
#include "screens/tasks/mac_tasks_view.h"

#include "tasks_view_case.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The new-task sheet (Ctrl+N) and the due-date sheet.
class TaskSheetsTest : public TasksViewCase
{
    Q_OBJECT

    MacTaskAddView *openNewTaskByKeys()
    {
        // Returns null if the view never becomes active or the sheet never shows, so the caller's
        // QVERIFY fails instead of typing into nothing.
        m_view->activateWindow();
        if (!QTest::qWaitForWindowActive(m_view.get()))
            return nullptr;
        QTest::keyClick(m_view.get(), Qt::Key_N, Qt::ControlModifier);
        MacTaskAddView *sheet = m_view->newTaskSheet();
        if (sheet && !QTest::qWaitForWindowExposed(sheet))
            return nullptr;
        return sheet;
    }

    // Item texts of a combo box, in display order.
    static QStringList listEntries(const QComboBox *box)
    {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries.append(box->itemText(i));
        return entries;
    }

private slots:
    void newTaskSheet()
    {
        addList(u"Work"_s);
        showView();
        MacTaskAddView *sheet = openNewTaskByKeys();
        QVERIFY(sheet);
        QCOMPARE(listEntries(sheet->listField()), (QStringList{u"Velmo's list"_s, u"Groceries"_s, u"Work"_s}));
        QCOMPARE(m_view->addLists().size(), 2);

        // Blank: nothing to add, and Return does nothing.
        sheet->titleField()->setText(u"   "_s);
        // A title of spaces leaves the button disabled, and Return does not start saving.
        QVERIFY(!sheet->addButton()->isEnabled());
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        QVERIFY(!sheet->saving());
        QCOMPARE(sheet->addButton()->text(), u"Add task"_s);

        // Refused access: the red line, the fields kept, the button back.
        m_store->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::Denied);
        m_store->setAccessAnswer(false);
        // Padded with spaces and a newline. On failure the text is kept exactly; on success the
        // reminder is stored trimmed, as Buy stamps.
        sheet->titleField()->setText(u"  Buy stamps \n"_s);
        // Index 1 is Groceries, checked later through calendarIdentifier.
        sheet->listField()->setCurrentIndex(1);
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        QTRY_VERIFY(sheet->errorLine()->isVisible());
        QCOMPARE(sheet->errorLine()->text(), u"Reminders access was not granted."_s);
        // The error line's colour is carried in its velmoTone property, read here as a string.
        QCOMPARE(sheet->errorLine()->property("velmoTone").toString(), u"red"_s);
        QCOMPARE(sheet->titleField()->text(), u"  Buy stamps \n"_s);
        QCOMPARE(sheet->addButton()->text(), u"Add task"_s);
        QVERIFY(!saveWidgetArtifact(sheet, u"tasks_new_task_refused"_s).isEmpty());

        // Granted: one reminder, trimmed, into the chosen list; the sheet
        // closes and the list shows it. A second Return meanwhile adds nothing.
        m_store->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::FullAccess);
        // With the toggle on and no date changed, the reminder is expected due on the clock's
        // current day at hour 9.
        sheet->dueToggle()->setChecked(true);
        // The QPointer goes null if the sheet is deleted, so the wait below holds whether the
        // sheet closes by hiding or by deletion.
        const QPointer<MacTaskAddView> guarded(sheet);
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        // Saving stays on until the sheet is gone.
        QVERIFY(sheet->saving());
        QCOMPARE(sheet->addButton()->text(), u"Adding…"_s);
        QVERIFY(!sheet->addButton()->isEnabled());
        // A second save while the first is in flight; the store must still hold exactly one
        // reminder afterwards.
        sheet->save();
        QTRY_VERIFY(!guarded || !guarded->isVisible());
        QTRY_COMPARE(shown(Kind::task), QStringList{u"Buy stamps"_s});
        QCOMPARE(m_store->allReminders().size(), 1);
        const CalendarStore::Reminder added = m_store->allReminders().first();
        QCOMPARE(added.calendarIdentifier, m_groceries);
        QCOMPARE(added.due->date, QDate(2026, 1, 15));
        QCOMPARE(added.due->hour, 9);
    }

    void dateSheet()
    {
        // The clock moves for this slot only; the preselection expected below is fourteen days
        // after this day, at midnight UTC.
        clock().setNow(QDateTime(QDate(2026, 12, 11), QTime(15, 0), QTimeZone::utc()));
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-12-12"_s}});
        showView();
        UITask quoted = task(rent);
        // Quotes exist only in the copy handed to the sheet, to test how the explanation quotes a
        // title; the backend row keeps its own title.
        quoted.title = u"Say \"hi\""_s;

        // Cancel and the close button change nothing.
        for (const QString &way : {u"cancelButton"_s, u"close"_s}) {
            // Each pass opens a fresh sheet; the close pass goes through reject, as a window close
            // would.
            m_view->setFutureDropTask(quoted);
            QPointer<FutureDatePickerSheet> sheet = m_view->futureDateSheet();
            QVERIFY(sheet);
            if (way == u"close"_s)
                sheet->reject();
            else
                sheet->findChild<QPushButton *>(way)->click();
            // The QPointer becomes null only once the sheet is deleted, so this waits for
            // deletion, not just hiding.
            QTRY_VERIFY(!sheet);
            // Dismissal also clears the pending drop task.
            QVERIFY(!m_view->futureDropTask());
        }
        QCOMPARE(taskRow(rent).value(u"due_date"_s).toString(), u"2026-12-12"_s);

        m_view->setFutureDropTask(quoted);
        QPointer<FutureDatePickerSheet> sheet = m_view->futureDateSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->calendar()->selectedDate(), QDate(2026, 12, 25));
        QCOMPARE(sheet->explanation()->text(),
                 u"Schedule “Say \"hi\"” — pick when it should come due. It'll move out of Future onto that day."_s);
        QCOMPARE(sheet->pickedDate(), QDateTime(QDate(2026, 12, 25), QTime(0, 0), QTimeZone::utc()));
        QVERIFY(!saveWidgetArtifact(sheet, u"tasks_date_sheet"_s).isEmpty());
        // The spy is made before the key is sent, so the single confirmed emission is caught.
        QSignalSpy confirmed(sheet.data(), &FutureDatePickerSheet::confirmed);
        sheet->activateWindow();
        sheet->calendar()->setFocus();
        // Return goes to the calendar's focus widget when it has one, else to the sheet itself.
        QTest::keyClick(sheet->calendar()->focusWidget() ? sheet->calendar()->focusWidget() : sheet.data(),
                        Qt::Key_Return);
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(taskRow(rent).value(u"due_date"_s).toString(), u"2026-12-25"_s);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QCOMPARE(confirmed.count(), 1);
        // confirmed carries the picked QDateTime as its first argument.
        QCOMPARE(confirmed.first().first().toDateTime(), QDateTime(QDate(2026, 12, 25), QTime(0, 0), QTimeZone::utc()));
        QVERIFY(!m_view->futureDropTask());
    }

    // A drop on "future" and "Pick a date…" both open the sheet.
    void dropOnFutureOpensTheSheet()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        // A drop with the future target and no date returns true and leaves the sheet open, ready
        // to be dismissed.
        QVERIFY(m_view->handleDrop(rent, u"future"_s, std::nullopt));
        QVERIFY(m_view->futureDateSheet());
        m_view->futureDateSheet()->reject();
        QTRY_VERIFY(!m_view->futureDateSheet());
    }
};

VELMO_TEST_CLASS(TaskSheetsTest)

} // namespace velmo::test

#include "task_sheets_test.moc"
