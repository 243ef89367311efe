/*
 * Drives the tasks view through completing tasks. A click on a row's circle, or a direct
 * completeTask call, hides the row and shows an undo bar. The Undo button, Ctrl+Z or the manual
 * clock then resolves that bar. Slots seed data through the TasksViewCase helpers and check two
 * things: the model's display rows, and the fake backend's velmo_tasks rows. An interceptor makes
 * the backend fail task PATCHes to test the refusal path. The last slot seeds completions of set
 * ages to test the recently completed block, its count and undo from it.
 */
#include "screens/common/components/capsule_label.h"
#include "screens/tasks/mac_tasks_view.h"
#include "screens/tasks/task_row_texts.h"

#include "tasks_view_case.h"

#include <QLabel>
#include <QPushButton>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo::test {

// Completing with undo from the bar, and the recently completed block.
class TaskCompletionTest : public TasksViewCase
{
    Q_OBJECT

    QWidget *undoBar() const { return m_view->findChild<QWidget *>(u"completionUndoBar"_s); }

private slots:
    // Three phases on one task: complete by click, undo by click, then complete again and let the
    // clock retire the bar.
    void undoBarBringsTheTaskBack()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        // circleRect gives the completion circle in viewport coordinates, so the click lands on
        // that circle rather than elsewhere in the row.
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {},
                          m_view->list()->circleRect(indexOf(Kind::task, rent)).center());
        // Waited for, since the row leaves the model only after the view has handled the click; an
        // invalid index means no task row with that id remains.
        QTRY_VERIFY(!indexOf(Kind::task, rent).isValid());
        QTRY_VERIFY(undoBar()->isVisible());
        QCOMPARE(m_view->findChild<QLabel *>(u"completionUndoText"_s)->text(), u"Task completed"_s);

        // A toast at the same time stands above the bar.
        state().showTaskToast(u"Marked urgent ✓"_s);
        auto *toast = m_view->findChild<CapsuleLabel *>(u"taskToast"_s);
        QVERIFY(toast->isVisible());
        // Both positions are mapped into the view's coordinates, so a smaller y means the toast
        // sits higher on screen than the bar.
        QVERIFY(toast->mapTo(m_view.get(), QPoint()).y() < undoBar()->mapTo(m_view.get(), QPoint()).y());
        snapshot(u"tasks_notices"_s);

        // Clicked where it shows, as the pointer does: through the window,
        // past the notices' overlay.
        auto *undo = m_view->findChild<QPushButton *>(u"completionUndoButton"_s);
        // The click below is sent to the native window, which must exist first.
        QWidget *window = m_view->window();
        QVERIFY(window->windowHandle());
        // The button's centre is mapped to the top-level widget, whose coordinates are the ones
        // the window handle takes.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          undo->mapTo(window, undo->rect().center()));
        // Checked at once, not retried: the bar must be gone right after the click, while the
        // row's return may take the model a moment.
        QVERIFY(!undoBar()->isVisible());
        QTRY_VERIFY(indexOf(Kind::task, rent).isValid());
        // The backend row is open again and its completed_at is back to null.
        QCOMPARE(taskRow(rent).value(u"completed"_s).toBool(), false);
        QVERIFY(taskRow(rent).value(u"completed_at"_s).isNull());
        // The undo's calls settle before the next completion starts, so the two do not overlap.
        QTRY_VERIFY(!m_view->hasCallsRunning());

        // Unused, the bar goes after three seconds on the clock.
        m_view->completeTask(task(rent));
        QTRY_VERIFY(undoBar()->isVisible());
        // The manual clock jumps three seconds with no real wait. The bar is gone straight after,
        // and the completion is kept in the backend.
        clock().advance(3s);
        QVERIFY(!undoBar()->isVisible());
        QVERIFY(taskRow(rent).value(u"completed"_s).toBool());
    }

    // From the keyboard: the button takes focus, and the desktop's Undo key
    // works while the bar shows (and does nothing once it has gone).
    void undoKeyBringsTheTaskBack()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        auto *undo = m_view->findChild<QPushButton *>(u"completionUndoButton"_s);
        // TabFocus in the policy lets keyboard users tab to the button.
        QVERIFY(undo->focusPolicy() & Qt::TabFocus);
        m_view->activateWindow();
        // Waiting for activation so the Ctrl+Z clicks sent to the window below reach a focused
        // window.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QWindow *window = m_view->window()->windowHandle();

        m_view->completeTask(task(rent));
        QTRY_VERIFY(!indexOf(Kind::task, rent).isValid());
        QTRY_VERIFY(undoBar()->isVisible());
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!undoBar()->isVisible());
        QTRY_VERIFY(indexOf(Kind::task, rent).isValid());
        QCOMPARE(taskRow(rent).value(u"completed"_s).toBool(), false);
        QTRY_VERIFY(!m_view->hasCallsRunning());

        // Second round: once the clock has removed the bar, Ctrl+Z must not reopen the task, so
        // after the calls settle the row is still completed.
        m_view->completeTask(task(rent));
        QTRY_VERIFY(undoBar()->isVisible());
        clock().advance(3s);
        QVERIFY(!undoBar()->isVisible());
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(taskRow(rent).value(u"completed"_s).toBool());
    }

    // The backend refuses: the row stays as it was and the toast says why.
    void aRefusedCompletionKeepsTheRow()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        // Each recorded request passes through the interceptor. A returned response replaces the
        // backend's answer, and nullopt lets the request through. Here only task PATCHes get a 500
        // with a message body.
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (isTaskPatch(request))
                return ScriptedResponse::json(QByteArray(R"({"message":"on fire"})"), 500);
            return std::nullopt;
        });
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {},
                          m_view->list()->circleRect(indexOf(Kind::task, rent)).center());
        auto *toast = m_view->findChild<CapsuleLabel *>(u"taskToast"_s);
        QTRY_VERIFY(toast->isVisible());
        // Only the prefix is fixed; QVERIFY2 prints the actual toast text if it differs.
        QVERIFY2(toast->text().startsWith(u"Couldn't complete: "_s), qPrintable(toast->text()));
        // Checked without waiting: once the toast shows, the row must still be listed and no undo
        // bar offered.
        QVERIFY(indexOf(Kind::task, rent).isValid());
        QVERIFY(!undoBar()->isVisible());
        QCOMPARE(taskRow(rent).value(u"completed"_s).toBool(), false);
        QTRY_VERIFY(!m_view->hasCallsRunning());
    }

    void recentlyCompletedBlock()
    {
        // Completion times are set relative to the manual clock so the ages stay fixed: 23, 25 and
        // 2 hours before now.
        const QDateTime now = clock().now();
        addTask(u"File taxes"_s, {{u"completed"_s, true},
                                  {u"completed_at"_s, now.addSecs(-23 * 3600).toString(Qt::ISODate)}});
        // Old chore, 25 hours old, is expected outside the block. The header count of 3 covers
        // File taxes, Water plants and Buy milk only.
        addTask(u"Old chore"_s, {{u"completed"_s, true},
                                 {u"completed_at"_s, now.addSecs(-25 * 3600).toString(Qt::ISODate)}});
        addTask(u"Water plants"_s, {{u"completed"_s, true},
                                    {u"completed_at"_s, now.addSecs(-2 * 3600).toString(Qt::ISODate)}});
        // A completed reminder goes straight into the in-memory store, one hour old, so the block
        // mixes store entries with backend tasks.
        CalendarStore::Reminder milk;
        milk.title = u"Buy milk"_s;
        milk.calendarIdentifier = m_groceries;
        milk.completed = true;
        milk.completionDate = now.addSecs(-3600);
        const QString milkId = m_store->putReminder(milk);
        // The block ends the list, so the list must have a row to show.
        addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();

        // The header row has an empty group id, which indexOf matches with an empty string.
        const QModelIndex header = indexOf(Kind::completedHeader, QString());
        QVERIFY(header.isValid());
        const TaskDisplayRow &block = m_view->model()->row(header.row());
        // The header counts three entries, yet while collapsed the model holds no completed rows.
        QCOMPARE(taskrows::headerText(block.title, block.count), u"Recently Completed (3)"_s);
        QVERIFY(block.collapsed);
        QVERIFY(shown(Kind::completed).isEmpty());
        snapshot(u"tasks_completed_collapsed"_s);

        // Clicking the header's centre expands the block and turns showCompleted on.
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {}, m_view->list()->visualRect(header).center());
        QVERIFY(m_view->showCompleted());
        QVERIFY(!m_view->model()->row(header.row()).collapsed);
        // Newest first: milk at one hour, plants at two, taxes at 23.
        QCOMPARE(shown(Kind::completed), (QStringList{u"Buy milk"_s, u"Water plants"_s, u"File taxes"_s}));
        // File taxes, being oldest, is the model's last row; 23 hours before now gives "Completed
        // 23 hours ago".
        const int taxes = m_view->model()->rowCount() - 1;
        QCOMPARE(taskrows::completedText(m_view->model()->row(taxes).completed.completedAt),
                 u"Completed 23 hours ago"_s);
        snapshot(u"tasks_completed_expanded"_s);

        // A reminder's Undo reopens it in the store and lists it again.
        const QModelIndex milkRow = m_view->model()->index(header.row() + 1);
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {},
                          m_view->list()->undoRect(milkRow).center());
        // The reopened reminder joins the task rows after Pay rent and leaves the completed rows.
        QTRY_COMPARE(shown(Kind::task), (QStringList{u"Pay rent"_s, u"Buy milk"_s}));
        QVERIFY(!m_store->reminder(milkId)->completed);
        QTRY_COMPARE(shown(Kind::completed), (QStringList{u"Water plants"_s, u"File taxes"_s}));
        QTRY_VERIFY(!m_view->hasCallsRunning());

        // An own entry without a UUID sends nothing, and the lists still reload.
        const qsizetype patches = taskPatches();
        const qsizetype requests = m_harness->tables.requests(u"velmo_tasks"_s).size();
        m_view->undoRecentCompletion(CompletedTask{u"velmo:xyz"_s, u"Ghost"_s, now, true});
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QCOMPARE(taskPatches(), patches);
        QVERIFY(m_harness->tables.requests(u"velmo_tasks"_s).size() > requests);
    }
};

VELMO_TEST_CLASS(TaskCompletionTest)

} // namespace velmo::test

#include "task_completion_test.moc"
