/*
 * Drives the macOS tasks tab through its TasksViewCase helpers: each slot seeds own tasks with
 * addTask and reminders with addReminder, calls showView, then checks the rows the list model
 * shows, the stored order and the rows the scripted backend holds. Backend failures are scripted
 * with an interceptor on the harness tables, and calendar access through m_store's status and its
 * answer to a request. Writes reach the backend asynchronously, so checks on taskRow, the toast
 * and reloads use QTRY, and several slots wait for hasCallsRunning to clear before the next step.
 * Resetting m_view and calling showView again checks what outlives a view: hidden lists and
 * collapsed sections do, the chosen list does not.
 */
#include "screens/tasks/mac_tasks_view.h"

#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/task_view_prefs.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/style/velmo_style.h"
#include "screens/review/scan_blocked_notice.h"
#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_list_sidebar.h"
#include "screens/tasks/task_list_view_p.h"

#include "tasks_view_case.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// QFETCH of the WeekView column in dueTodayCountOnAnyDay needs the enum registered as a metatype;
// without this declaration the column would not compile.
Q_DECLARE_METATYPE(velmo::TaskViewPrefs::WeekView)

using namespace Qt::StringLiterals;

namespace velmo::test {

// The tasks tab's states, sidebar, sections, drops, menus and circles.
class MacTasksViewTest : public TasksViewCase
{
    Q_OBJECT

private slots:
    // The status is carried as an int and cast back with Status(status); failure is empty, "load"
    // or "scan". The last two rows use Denied yet expect failure texts, so a failure outranks the
    // access state, and the load row also sets a scan error yet expects the load title, so a load
    // failure outranks a scan error.
    void fullScreenStates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");

        QTest::newRow("not determined") << int(Status::NotDetermined) << QString() << u"Reminders access needed"_s
                                        << u"To let Velmo show your to-dos, make the calendars folder"_s;
        QTest::newRow("denied") << int(Status::Denied) << QString() << u"Reminders access needed"_s
                                << u"Reminders access is off — Velmo can't show your to-dos. To turn it on, make the "
                                   u"calendars folder"_s;
        QTest::newRow("write only") << int(Status::WriteOnly) << QString() << u"Reminders access needed"_s
                                    << u"Velmo has limited Reminders access, so some to-dos are hidden. To grant full "
                                       u"access, make the calendars folder"_s;
        QTest::newRow("full") << int(Status::FullAccess) << QString() << u"No tasks"_s
                              << u"Enjoy the quiet — Velmo will velmo you on anything that comes in."_s;
        QTest::newRow("load failed") << int(Status::Denied) << u"load"_s << u"Couldn't load your tasks"_s
                                     << u"Check your connection and try again."_s;
        QTest::newRow("scan problem") << int(Status::Denied) << u"scan"_s << u"Last scan didn't finish"_s
                                      << u"Messages went away"_s;
    }

    // With nothing to list, each state says exactly why.
    void fullScreenStates()
    {
        QFETCH(int, status);
        QFETCH(QString, failure);
        QFETCH(QString, title);
        QFETCH(QString, description);
        // The status is set before showView so the first showing already sees it.
        m_store->setStatus(CalendarStore::EntityType::Reminder, Status(status));
        // The request on showing is refused, leaving the status as it was.
        m_store->setAccessAnswer(false);
        // Only requests whose path ends in the tasks table fail with a 500; returning nullopt lets
        // every other request through to the scripted tables.
        if (failure == u"load"_s) {
            m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
                if (request.path.endsWith(u"/velmo_tasks"_s))
                    return ScriptedResponse::json(R"({"message":"down"})", 500);
                return std::nullopt;
            });
            state().setLastScanError(u"Messages went away"_s);
        } else if (failure == u"scan"_s) {
            state().setLastScanError(u"Messages went away"_s);
        }
        showView();

        ContentUnavailableView *content = unavailable();
        QVERIFY(content);
        QCOMPARE(content->titleLabel()->text(), title);
        QVERIFY2(content->descriptionLabel()->text().startsWith(description),
                 qPrintable(content->descriptionLabel()->text()));
        // Only the not-determined row expects one access request on showing; the others already
        // have an answer and expect none.
        QCOMPARE(m_store->accessRequests(), Status(status) == Status::NotDetermined ? 1 : 0);
        // Spaces in the data tag become underscores, so the "load failed" row snapshots as
        // "tasks_state_load_failed".
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        snapshot(u"tasks_state_"_s + name);
        if (title == u"Reminders access needed"_s) {
            // Access is the calendars folder's permission: its parent opens.
            QCOMPARE(content->actionButton()->text(), u"Open the calendars folder"_s);
            content->actionButton()->click();
            // QDir::absolutePath gives the calendars folder itself and QFileInfo::absolutePath of
            // that gives its parent, so for a folder at /x/y/Calendars the opener must have
            // received exactly /x/y as a local file URL.
            const QDir root(m_harness->calendars.path());
            QCOMPARE(m_harness->opener.opened(),
                     QList<QUrl>{QUrl::fromLocalFile(QFileInfo(root.absolutePath()).absolutePath())});
        }

        // Any row replaces the state; own tasks show whatever the access.
        addTask(u"Pay rent"_s);
        // Clearing the interceptor lets the reload of the tasks table succeed, so the new row can
        // arrive even in the load-failed case.
        m_harness->tables.setInterceptor({});
        m_view->reloadAll();
        // The reload answers asynchronously, hence the retrying compare before the row check.
        QTRY_COMPARE(m_view->contentState(), MacTasksView::ContentState::tasks);
        QCOMPARE(shown(Kind::task), QStringList{u"Pay rent"_s});
    }

    // Reminders beside a failed load of own tasks show, with no notice; every
    // showing asks once while access is not determined.
    void remindersBesideAFailedLoad()
    {
        // The reminder is added before showing so it is in the first fetch, while the own-task
        // fetch is made to fail.
        addReminder(u"Milk"_s);
        m_store->setStatus(CalendarStore::EntityType::Reminder, Status::NotDetermined);
        m_store->setAccessAnswer(true);
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"/velmo_tasks"_s))
                return ScriptedResponse::json(R"({"message":"down"})", 500);
            return std::nullopt;
        });
        showView();
        // The failed own-task load is recorded in the state, but the view still reports tasks and
        // not a failure screen, because a reminder was loaded.
        QVERIFY(state().velmoItemsLoadFailed());
        QCOMPARE(m_view->contentState(), MacTasksView::ContentState::tasks);
        QCOMPARE(shown(Kind::task), QStringList{u"Milk"_s});
        QCOMPARE(m_store->accessRequests(), 1);
        // Granted: the next showing asks no more.
        m_view->hide();
        m_view->show();
        // The second showing's calls must finish before the request count is read, or a late
        // request could still arrive after the compare.
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QCOMPARE(m_store->accessRequests(), 1);
    }

    // A write to the calendar store by someone else reaches the shown list.
    void storeChangeReloadsReminders()
    {
        showView();
        // Nothing is loaded yet; the reminder written afterwards must appear without any call from
        // the test, through the store's change notice, so the check retries.
        QCOMPARE(m_view->contentState(), MacTasksView::ContentState::empty);
        addReminder(u"Eggs"_s, QDate(2026, 1, 16));
        QTRY_COMPARE(shown(Kind::task), QStringList{u"Eggs"_s});
    }

    void sidebarCountsFiltersAndHides()
    {
        addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-16"_s}});
        addReminder(u"Milk"_s, QDate(2026, 1, 16));
        addReminder(u"Bread"_s, QDate(2026, 1, 17));
        // The colour argument is passed through to the store as given; only the list name matters
        // for the ordering below.
        const QString work = addList(u"work & home"_s, CalendarStore::Color{{1.5}});
        addReminder(u"Report"_s, QDate(2026, 1, 16), work);
        addReminder(u"Fix sink"_s, QDate(2026, 1, 18), addList(u"Work"_s));
        showView();

        TaskListSidebar *sidebar = m_view->sidebar();
        // "Velmo" first, then by code point: upper case before lower case.
        QStringList rows;
        for (int i = 0; i < sidebar->count(); ++i)
            rows.append(TaskListSidebar::selectionValue(sidebar->item(i)));
        // "Work" sorts before "work & home" because 'W' has a lower code point than 'w'; reminders
        // added with no list land in "Groceries".
        QCOMPARE(rows, (QStringList{u"All"_s, u"Velmo"_s, u"Groceries"_s, u"Work"_s, u"work & home"_s}));
        const auto countOf = [sidebar](const QString &value) {
            return sidebar->itemWidget(sidebar->itemFor(value))->findChild<QLabel *>(u"listCount"_s)->text();
        };
        // "All" counts every loaded row: one own task plus four reminders gives 5.
        QCOMPARE(countOf(u"All"_s), u"5"_s);
        auto *box = sidebar->itemWidget(sidebar->itemFor(u"work & home"_s))->findChild<QCheckBox *>();
        // The checkbox shows the list name as a mnemonic-bearing label, so a literal ampersand has
        // to be doubled; a single '&' would underline the next letter instead.
        QCOMPARE(box->text(), u"work && home"_s);
        snapshot(u"tasks_sidebar"_s);

        // Selecting the sidebar item drives the filter, so only the two "Groceries" reminders
        // remain.
        sidebar->itemFor(u"Groceries"_s)->setSelected(true);
        QCOMPARE(m_view->selectedList(), u"Groceries"_s);
        QCOMPARE(shown(Kind::task), (QStringList{u"Milk"_s, u"Bread"_s}));
        // Hiding another list leaves the filter; hiding the chosen one returns to "All".
        m_view->setListShown(u"Work"_s, false);
        QCOMPARE(m_view->selectedList(), u"Groceries"_s);
        // Clicking the checkbox of the chosen list hides it, which drops the filter back to "All";
        // the QTRY allows for that reset not being immediate.
        sidebar->itemWidget(sidebar->itemFor(u"Groceries"_s))->findChild<QCheckBox *>()->click();
        QTRY_COMPARE(m_view->selectedList(), u"All"_s);
        // With "Work" and "Groceries" hidden, "All" counts only "Report" and "Pay rent"; the
        // hidden "Groceries" row still reports its own count of 2.
        QCOMPARE(countOf(u"All"_s), u"2"_s);
        QCOMPARE(countOf(u"Groceries"_s), u"2"_s);
        QCOMPARE(shown(Kind::task), (QStringList{u"Report"_s, u"Pay rent"_s}));

        // A new view keeps the hidden lists and starts at "All".
        m_view.reset();
        showView();
        QCOMPARE(m_view->selectedList(), u"All"_s);
        QCOMPARE(shown(Kind::task), (QStringList{u"Report"_s, u"Pay rent"_s}));
        // The unchecked box of "Work" in the new view shows the hidden state was kept outside the
        // view.
        QVERIFY(!m_view->sidebar()->itemWidget(m_view->sidebar()->itemFor(u"Work"_s))->findChild<QCheckBox *>()
                     ->isChecked());
        // Clearing the choice is choosing "All".
        m_view->sidebar()->itemFor(u"Velmo"_s)->setSelected(true);
        // Choosing "Velmo" filters down to the own task alone.
        QCOMPARE(shown(Kind::task), QStringList{u"Pay rent"_s});
        m_view->sidebar()->clearSelection();
        QCOMPARE(m_view->selectedList(), u"All"_s);
    }

    void collapsedSectionsOutliveTheView()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        // A single own task due later this week yields only the "This Week" header.
        QCOMPARE(shown(Kind::header), QStringList{u"This Week"_s});
        QSignalSpy headers(m_view->list(), &TaskListView::headerClicked);
        const QModelIndex header = indexOf(Kind::header, u"thisWeek"_s);
        // A click on the header row's centre both emits headerClicked and collapses the section,
        // which removes the task row from the model, so its index becomes invalid.
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {},
                          m_view->list()->visualRect(header).center());
        QCOMPARE(headers.count(), 1);
        QVERIFY(!indexOf(Kind::task, rent).isValid());
        snapshot(u"tasks_collapsed"_s);

        m_view.reset();
        showView();
        // The new view's first row is the same header, already collapsed, so the collapsed state
        // was kept across views.
        QVERIFY(m_view->model()->row(0).collapsed);
        QVERIFY(shown(Kind::task).isEmpty());
        // The bool passed is the section's current collapsed state and the call flips it: true
        // here expands "thisWeek" again.
        m_view->toggleSectionCollapsed(u"thisWeek"_s, true);
        QCOMPARE(shown(Kind::task), QStringList{u"Pay rent"_s});
    }

    void weekViewShowsDaysAndPlaceholders()
    {
        // The week view is a stored preference, set before showing so the first layout uses it.
        TaskViewPrefs::setWeekView(TaskViewPrefs::WeekView::weekdaysWeekend);
        addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-15"_s}, {u"due_time"_s, u"14:30"_s}});
        addTask(u"Call the bank"_s, {{u"due_date"_s, u"2026-01-14"_s}, {u"priority"_s, u"high"_s}});
        addReminder(u"Milk"_s, QDate(2026, 1, 16));
        addReminder(u"Paint the shed"_s, QDate(2026, 3, 1));
        addReminder(u"Bread"_s, QDate(2026, 1, 21));
        showView();
        // The high-priority task gives an "Urgent" header, the today row a day label, and a
        // weekend with nothing due a placeholder row with id "weekend".
        QVERIFY(shown(Kind::header).contains(u"Urgent"_s));
        QVERIFY(indexOf(Kind::dayLabel, u"today"_s).isValid());
        QVERIFY(indexOf(Kind::nothingDue, u"weekend"_s).isValid());
        snapshot(u"tasks_week_view"_s);
    }

    // What the home tab and the tray panel are compared with: the rows due
    // today, whether the day has a "Today" group, shares "Weekend" or sits
    // among the buckets, and whatever their priority.
    void dueTodayCountOnAnyDay_data()
    {
        // Four days cover a weekday, both weekend days and the year's last day, each crossed with
        // every week view, so a row tag reads like "Saturday, " followed by the view's raw value.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<TaskViewPrefs::WeekView>("view");
        const struct
        {
            const char *name;
            QDate day;
        } days[] = {{"Thursday", QDate(2026, 1, 15)},
                    {"Saturday", QDate(2026, 1, 17)},
                    {"Sunday", QDate(2026, 1, 18)},
                    {"31 December", QDate(2026, 12, 31)}};
        for (const auto &day : days) {
            for (const TaskViewPrefs::WeekView view : TaskViewPrefs::weekViews())
                QTest::addRow("%s, %s", day.name, qPrintable(TaskViewPrefs::rawValue(view))) << day.day << view;
        }
    }

    void dueTodayCountOnAnyDay()
    {
        QFETCH(QDate, today);
        QFETCH(TaskViewPrefs::WeekView, view);
        // The clock is set to 10:00 UTC so the task due at 16:00 is still later on the same day.
        clock().setNow(QDateTime(today, QTime(10, 0), QTimeZone::utc()));
        TaskViewPrefs::setWeekView(view);
        const auto day = [today](int offset) { return today.addDays(offset).toString(Qt::ISODate); };
        addTask(u"Pay rent"_s, {{u"due_date"_s, day(0)}});
        addTask(u"Call the bank"_s, {{u"due_date"_s, day(0)}, {u"due_time"_s, u"16:00"_s}, {u"priority"_s, u"high"_s}});
        addTask(u"Water the plants"_s, {{u"due_date"_s, day(0)}, {u"priority"_s, u"low"_s}});
        addTask(u"Return the library books"_s, {{u"due_date"_s, day(-1)}});
        addTask(u"Book the dentist"_s, {{u"due_date"_s, day(1)}});
        addReminder(u"Milk"_s, today);
        addReminder(u"Bread"_s, today.addDays(1));
        showView();
        // Four rows are due today: the three own tasks whatever their priority or time, plus
        // "Milk"; the overdue task, the task due tomorrow and "Bread" are left out, in every week
        // view and on every day.
        QCOMPARE(m_view->dueTodayCount(), 4);
    }

    // The outcome of a drop, carried out; a refused one stores and sends nothing.
    void dropsActOnTheirOutcome()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        const QString bank = addTask(u"Call the bank"_s, {{u"due_date"_s, u"2026-01-18"_s}});
        const QString milk = addReminder(u"Milk"_s, QDate(2026, 1, 19));
        const QString tiles =
            addTask(u"Order tiles"_s, {{u"due_date"_s, u"2026-01-15"_s}, {u"priority"_s, u"high"_s}});
        const QString hidden = addReminder(u"Report"_s, QDate(2026, 1, 16), addList(u"Work"_s));
        showView();
        m_view->setListShown(u"Work"_s, false);
        // Patches sent before the drops are counted, so the refused drops can be shown to add
        // none.
        const qsizetype patchesBefore = taskPatches();

        // Refused: nothing stored, nothing sent.
        for (const QString &text : {QString(), u"hello"_s, hidden, u"velmo:00000000-0000-0000-0000-000000000000"_s})
            QVERIFY2(!m_view->handleDrop(text, u"urgent"_s, std::nullopt), qPrintable(text));
        // A row dropped onto itself is refused, and so is the high-priority row dropped onto a row
        // of "thisWeek".
        QVERIFY(!m_view->handleDrop(rent, u"thisWeek"_s, rent));
        QVERIFY(!m_view->handleDrop(tiles, u"thisWeek"_s, rent));
        // A drop whose data carries no text is refused; the object is freed here once the drop
        // returns.
        auto *nonText = new QMimeData;
        nonText->setData(u"application/octet-stream"_s, QByteArray("\x01\x02", 2));
        QVERIFY(!dropOn(indexOf(Kind::task, bank), nonText));
        delete nonText;
        // No refused drop may store an order key or send a patch, and none may start asking for a
        // date.
        QVERIFY(!DefaultsStore::standard().contains(u"tasks.order.thisWeek"_s));
        QCOMPARE(taskPatches(), patchesBefore);
        QVERIFY(!m_view->futureDropTask());

        // Reorder: before the row it lands on, stored, and positions sent.
        QMimeData payload;
        payload.setText(milk);
        // Dropping "Milk" onto "Pay rent" puts it before that row, so the stored order becomes
        // milk, rent, bank, while "Order tiles" stays above in its own group.
        QVERIFY(dropOn(indexOf(Kind::task, rent), &payload));
        QCOMPARE(storedTaskOrder(u"thisWeek"_s), (QStringList{milk, rent, bank}));
        QCOMPARE(shown(Kind::task), (QStringList{u"Order tiles"_s, u"Milk"_s, u"Pay rent"_s, u"Call the bank"_s}));
        // Positions are sent asynchronously; the own tasks at positions 1 and 2 get those sort
        // indexes, and "Milk" has no row in the tasks table to patch.
        QTRY_COMPARE(taskRow(rent).value(u"sort_index"_s).toInt(), 1);
        QTRY_COMPARE(taskRow(bank).value(u"sort_index"_s).toInt(), 2);
        // A finished drop clears both hover targets.
        QVERIFY(!m_view->dropTargetRow() && !m_view->dropTargetDay());

        // Into "urgent" from another group: high priority and its toast.
        payload.setText(bank);
        // A drop from another group onto the "urgent" header sets high priority in the backend and
        // raises a toast.
        QVERIFY(dropOn(indexOf(Kind::header, u"urgent"_s), &payload));
        QTRY_COMPARE(taskRow(bank).value(u"priority"_s).toString(), u"high"_s);
        QTRY_COMPARE(state().taskToast(), u"Marked urgent ✓"_s);
        snapshot(u"tasks_toast"_s);

        // Onto "future": the date is asked for.
        QVERIFY(m_view->handleDrop(rent, u"future"_s, std::nullopt));
        QVERIFY(m_view->futureDropTask());
        QCOMPARE(m_view->futureDropTask()->id, rent);
    }

    // The two "Urgent" sections of the bucket layout, the high-priority one
    // and the one of tasks due by today: each lights up under a drag, takes
    // drops and collapses on its own.
    void urgentSectionsActApart()
    {
        const QString bank =
            addTask(u"Call the bank"_s, {{u"due_date"_s, u"2026-01-20"_s}, {u"priority"_s, u"high"_s}});
        addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-15"_s}});
        const QString tiles = addTask(u"Order tiles"_s, {{u"due_date"_s, u"2026-01-14"_s}});
        showView();
        // Both headers read "Urgent", so they are told apart by their ids; the high-priority one
        // must come first.
        QCOMPARE(shown(Kind::header), (QStringList{u"Urgent"_s, u"Urgent"_s}));
        const QModelIndex high = indexOf(Kind::header, u"urgent"_s);
        const QModelIndex due = indexOf(Kind::header, u"dueToday"_s);
        QVERIFY(due.isValid() && due.row() > high.row());

        QMimeData payload;
        payload.setText(bank);
        TaskListView *list = m_view->list();
        // A drag entering over the "dueToday" header makes it the day target, and leaving clears
        // it again.
        QDragEnterEvent enter(list->visualRect(due).center(), Qt::MoveAction, &payload, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QCOMPARE(m_view->dropTargetDay(), u"dueToday"_s);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(list->viewport(), &leave);
        QVERIFY(!m_view->dropTargetDay());

        // Collapsing "urgent" hides only "Call the bank", leaving the tasks due by today, the
        // overdue one first.
        m_view->toggleSectionCollapsed(u"urgent"_s, false);
        QCOMPARE(shown(Kind::task), (QStringList{u"Order tiles"_s, u"Pay rent"_s}));
        m_view->toggleSectionCollapsed(u"urgent"_s, true);
        QCOMPARE(shown(Kind::task), (QStringList{u"Call the bank"_s, u"Order tiles"_s, u"Pay rent"_s}));

        // Due today onto high: marked, its day kept.
        payload.setText(tiles);
        // Dropping the overdue task on the high-priority header sets high priority but keeps its
        // due date, and the model regroups it under "urgent".
        QVERIFY(dropOn(indexOf(Kind::header, u"urgent"_s), &payload));
        QTRY_COMPARE(taskRow(tiles).value(u"priority"_s).toString(), u"high"_s);
        QCOMPARE(taskRow(tiles).value(u"due_date"_s).toString(), u"2026-01-14"_s);
        QTRY_COMPARE(m_view->model()->row(m_view->model()->rowOfTask(tiles)).groupId, u"urgent"_s);
        // The previous write must finish before the next drop, which reads the refreshed rows.
        QTRY_VERIFY(!m_view->hasCallsRunning());
        // High onto due today: moved to today, which clears its mark as any move does.
        payload.setText(bank);
        // Dropping the high-priority task on "dueToday" moves its date to today and resets its
        // priority to normal, and the model regroups it.
        QVERIFY(dropOn(indexOf(Kind::header, u"dueToday"_s), &payload));
        QTRY_COMPARE(taskRow(bank).value(u"due_date"_s).toString(), u"2026-01-15"_s);
        QTRY_COMPARE(taskRow(bank).value(u"priority"_s).toString(), u"normal"_s);
        QTRY_COMPARE(m_view->model()->row(m_view->model()->rowOfTask(bank)).groupId, u"dueToday"_s);
    }

    // Hovering keeps the targets in step; leaving one only clears its own.
    void hoverTargets()
    {
        showView();
        // Entering rows "a" then "b" leaves "b" as target; leaving "a" afterwards does not clear
        // it, because the id does not match.
        m_view->setDropTargetRow(true, u"a"_s);
        m_view->setDropTargetRow(true, u"b"_s);
        m_view->setDropTargetRow(false, u"a"_s);
        QCOMPARE(m_view->dropTargetRow(), u"b"_s);
        m_view->setDropTargetDay(true, u"today"_s);
        // Leaving "urgent" while "today" is the day target leaves "today" in place.
        m_view->setDropTargetDay(false, u"urgent"_s);
        QCOMPARE(m_view->dropTargetDay(), u"today"_s);
        m_view->clearDropTargets();
        QVERIFY(!m_view->dropTargetRow() && !m_view->dropTargetDay());
    }

    void menusFollowThePriority_data()
    {
        QTest::addColumn<std::optional<QString>>("priority");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QStringList>("entries");

        // A high priority offers "Mark not urgent", a low one "Clear low priority", and any other
        // value such as "medium" is treated like none; "Delete" appears only for own tasks, and
        // "--" stands for a separator in the listed texts.
        QTest::newRow("own, none") << std::optional<QString>() << true
                                   << QStringList{u"Move to…"_s, u"Mark urgent"_s, u"Mark low priority"_s, u"--"_s,
                                                  u"Mark done"_s, u"Delete"_s};
        QTest::newRow("reminder, high") << std::optional<QString>(u"high"_s) << false
                                        << QStringList{u"Move to…"_s, u"Mark not urgent"_s, u"Mark low priority"_s,
                                                       u"--"_s, u"Mark done"_s};
        QTest::newRow("own, low") << std::optional<QString>(u"low"_s) << true
                                  << QStringList{u"Move to…"_s, u"Mark urgent"_s, u"Clear low priority"_s, u"--"_s,
                                                 u"Mark done"_s, u"Delete"_s};
        QTest::newRow("reminder, other") << std::optional<QString>(u"medium"_s) << false
                                         << QStringList{u"Move to…"_s, u"Mark urgent"_s, u"Mark low priority"_s,
                                                        u"--"_s, u"Mark done"_s};
    }

    void menusFollowThePriority()
    {
        QFETCH(std::optional<QString>, priority);
        QFETCH(bool, own);
        QFETCH(QStringList, entries);
        showView();
        // The own flag picks both isVelmo and the form of the id.
        UITask row{.id = own ? u"velmo:X"_s : u"apple:y"_s, .title = u"Bins"_s, .isVelmo = own};
        row.priority = priority;
        std::unique_ptr<QMenu> menu(m_view->taskContextMenu(row));
        QCOMPARE(actionTexts(menu.get()), entries);

        QStringList moves;
        // The move submenu lists the DayGrouping targets for now, then a separator and "Pick a
        // date…".
        for (const DayGrouping::MoveTarget &target : DayGrouping::moveTargets(clock().now(), false))
            moves.append(target.label);
        moves << u"--"_s << u"Pick a date…"_s;
        const QMenu *move = menu->findChild<QMenu *>(u"moveMenu"_s);
        QCOMPARE(actionTexts(move), moves);
        // The last move entry asks for a date, which stores the row as the task awaiting one.
        move->actions().last()->trigger();
        QCOMPARE(m_view->futureDropTask(), row);
    }

    // Choosing from the menu writes through the state.
    void menuActionsReachTheBackend()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        std::unique_ptr<QMenu> menu(m_view->taskContextMenu(task(rent)));
        // The lambda captures menu by reference, so after each reset it searches the newly built
        // menu.
        const auto entry = [&menu](const QString &text) {
            for (QAction *action : menu->actions()) {
                if (action->text() == text)
                    return action;
            }
            return static_cast<QAction *>(nullptr);
        };
        entry(u"Mark low priority"_s)->trigger();
        QTRY_COMPARE(taskRow(rent).value(u"priority"_s).toString(), u"low"_s);
        QTRY_COMPARE(state().taskToast(), u"Marked low priority ✓"_s);
        // Each write finishes before a new menu is built from the refreshed row.
        QTRY_VERIFY(!m_view->hasCallsRunning());
        menu.reset(m_view->taskContextMenu(task(rent)));
        // The first move target moves the task's due date to the fixture's today.
        menu->findChild<QMenu *>(u"moveMenu"_s)->actions().first()->trigger();
        QTRY_COMPARE(taskRow(rent).value(u"due_date"_s).toString(), u"2026-01-15"_s);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        menu.reset(m_view->taskContextMenu(task(rent)));
        entry(u"Delete"_s)->trigger();
        QTRY_VERIFY(shown(Kind::task).isEmpty());
    }

    // The circle completes an own task and a reminder.
    void circleCompletes()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        const QString milk = addReminder(u"Milk"_s, QDate(2026, 1, 16));
        showView();
        snapshot(u"tasks_list"_s);
        for (const QString &id : {rent, milk}) {
            // The circle rect must be non-empty for the click to land on it.
            const QRect circle = m_view->list()->circleRect(indexOf(Kind::task, id));
            QVERIFY(!circle.isEmpty());
            QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {}, circle.center());
            // A completed row leaves the list at once, and an undo text is offered for both kinds
            // of task.
            QTRY_VERIFY(!indexOf(Kind::task, id).isValid());
            QCOMPARE(state().completionUndoText(), u"Task completed"_s);
        }
        // The own task's completed flag reaches the backend, and the reminder's flag reaches the
        // store.
        QTRY_VERIFY(taskRow(rent).value(u"completed"_s).toBool());
        QVERIFY(m_store->allReminders().first().completed);
        // A row no longer loaded does nothing (once the reload the store's
        // change started has returned).
        QTRY_VERIFY(!m_view->hasCallsRunning());
        // After the reload started by the store change has returned, completing the already
        // completed task starts no call.
        m_view->completeTask(UITask{.id = rent, .isVelmo = true});
        QVERIFY(!m_view->hasCallsRunning());
    }

    // A screen reader finds a task row's circle and handle as named parts of
    // the row; pressing the circle completes the task.
    void rowControlsAreNamedForScreenReaders()
    {
        const QString rent = addTask(u"Pay rent"_s, {{u"due_date"_s, u"2026-01-17"_s}});
        showView();
        TaskListView *list = m_view->list();
        QAccessibleInterface *tasks = QAccessible::queryAccessibleInterface(list);
        QVERIFY(tasks);
        const QModelIndex index = indexOf(Kind::task, rent);
        // The accessible child at a model row's index is that row, with the circle as child 0 and
        // the handle as child 1.
        QAccessibleInterface *row = tasks->child(index.row());
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->childCount(), 2);
        QAccessibleInterface *circle = row->child(0);
        QAccessibleInterface *handle = row->child(1);
        QCOMPARE(circle->text(QAccessible::Name), u"Complete"_s);
        QCOMPARE(circle->text(QAccessible::Description), u"Mark done"_s);
        QCOMPARE(handle->text(QAccessible::Name), u"Reorder"_s);
        QCOMPARE(handle->text(QAccessible::Description), u"Drag to reorder or move"_s);
        const QRect shown = list->circleRect(index);
        // The circle's accessible rect is its viewport rect mapped to global coordinates, so a
        // screen reader points at the painted circle.
        QCOMPARE(circle->rect(), QRect(list->viewport()->mapToGlobal(shown.topLeft()), shown.size()));
        QVERIFY(!handle->rect().isEmpty());
        QVERIFY(handle->rect().left() > circle->rect().right());
        // Headers paint no controls of their own.
        QCOMPARE(tasks->child(0)->childCount(), 0);

        // The handle offers no accessible action; the circle offers press only, and pressing it
        // completes the task as a click would.
        QVERIFY(handle->actionInterface()->actionNames().isEmpty());
        QCOMPARE(circle->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        circle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!indexOf(Kind::task, rent).isValid());
        QTRY_VERIFY(taskRow(rent).value(u"completed"_s).toBool());
        QTRY_VERIFY(!m_view->hasCallsRunning());
    }
};

VELMO_TEST_CLASS(MacTasksViewTest)

} // namespace velmo::test

#include "mac_tasks_view_test.moc"
