/*
 * Shared base and helpers for the tasks-view tests. setUp builds a fresh AppStateHarness with the
 * tables the view needs, and an in-memory calendar store holding one Groceries list. Slots then
 * seed data with addTask, addReminder and addList before showView creates the MacTasksView over
 * that state. The query helpers read back two things: the model's display rows (shown, indexOf,
 * task) and the fake backend's rows and recorded requests (taskRow, taskPatches). tearDown waits
 * for the view's calls to end, then drops the view, the harness and the store in that order.
 */
#pragma once

#include "screens/tasks/mac_tasks_view.h"

#include "app_state/tasks/task_view_prefs.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/style/velmo_style.h"
#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_list_view_p.h"

#include "app_state_harness.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace velmo::test {

using namespace Qt::StringLiterals;


using Status = CalendarStore::AuthorizationStatus;
using Kind = TaskDisplayRow::Kind;

// Matched on the path's ending, so whatever comes before /rest/v1 does not matter.
inline bool isTaskPatch(const RecordedRequest &request)
{
    return request.method == "PATCH" && request.path.endsWith(u"/rest/v1/velmo_tasks"_s);
}

// Separators become "--", so a menu's whole layout compares as one list.
inline QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? u"--"_s : action->text());
    return texts;
}

// The tasks tab over the real state object: own tasks in the fake backend,
// reminders in a calendar store in memory, the manual clock on Thursday
// 15 January 2026 at 12:00 UTC.
class TasksViewCase : public TestCase
{
protected:
    // The view is built over the state this harness owns, so tearDown resets the view before the
    // harness.
    std::unique_ptr<AppStateHarness> m_harness;
    std::shared_ptr<InMemoryCalendarStore> m_store;
    std::unique_ptr<MacTasksView> m_view;
    QString m_groceries;

    AppState &state() { return *m_harness->state; }

    void setUp() override
    {
        // A function-local static, so the style is installed on the application once per process,
        // not once per test.
        static bool styled = false;
        if (!styled) {
            VelmoStyle::install(qApp);
            styled = true;
        }
        m_harness = std::make_unique<AppStateHarness>();
        m_harness->tables.defineTable(u"velmo_tasks"_s, {}, {{u"completed"_s, false}});
        m_harness->tables.defineTable(u"velmo_events"_s);
        m_store = std::make_shared<InMemoryCalendarStore>();
        CalendarStore::Calendar list;
        list.title = u"Groceries"_s;
        list.entityType = CalendarStore::EntityType::Reminder;
        list.color = CalendarStore::Color{{0.2, 0.6, 0.3, 1.0}};
        m_groceries = m_store->addCalendar(list);
        // The state reads reminders through a service wrapping this store, so store changes made
        // in a test reach the view.
        state().useEventKit(EventKitService(m_store));
        // The bucket layout unless a test asks for the week view.
        TaskViewPrefs::setWeekView(TaskViewPrefs::WeekView::off);
    }

    void tearDown() override
    {
        // Lets the view's pending calls end while the harness they use still exists.
        if (m_view)
            QTRY_VERIFY(!m_view->hasCallsRunning());
        m_view.reset();
        m_harness.reset();
        m_store.reset();
    }

    // An own task in the backend; its row id.
    QString addTask(const QString &title, QJsonObject fields = {})
    {
        // The row stores the UUID lowercase without braces, but the returned id is velmo: plus the
        // uppercase UUID. taskRow therefore matches case-insensitively.
        const QUuid id = QUuid::createUuid();
        fields.insert(u"id"_s, id.toString(QUuid::WithoutBraces));
        fields.insert(u"user_id"_s, m_harness->user.toString(QUuid::WithoutBraces));
        fields.insert(u"title"_s, title);
        // A completed value given by the caller is kept; otherwise the row starts open.
        if (!fields.contains(u"completed"_s))
            fields.insert(u"completed"_s, false);
        // insert replaces, so this fixed creation time always wins over a caller's value.
        fields.insert(u"created_at"_s, u"2026-01-10T08:00:00+00:00"_s);
        m_harness->tables.addRows(u"velmo_tasks"_s, {fields});
        return u"velmo:"_s + id.toString(QUuid::WithoutBraces).toUpper();
    }

    QJsonObject taskRow(const QString &rowId) const
    {
        for (const QJsonObject &row : m_harness->tables.rows(u"velmo_tasks"_s)) {
            // endsWith, since the row id carries its prefix before the UUID; an id with no match
            // gives an empty object.
            if (rowId.endsWith(row.value(u"id"_s).toString(), Qt::CaseInsensitive))
                return row;
        }
        return {};
    }

    // A reminder in a list (Groceries unless given); its row id.
    QString addReminder(const QString &title, std::optional<QDate> due = std::nullopt, QString list = {})
    {
        CalendarStore::Reminder reminder;
        reminder.title = title;
        // An empty list name means Groceries.
        reminder.calendarIdentifier = list.isEmpty() ? m_groceries : list;
        // Only the date is set; the two middle fields stay empty and the zone is UTC.
        if (due)
            reminder.due = CalendarStore::DueDate{*due, std::nullopt, std::nullopt, QTimeZone::utc()};
        return u"apple:"_s + m_store->putReminder(reminder);
    }

    QString addList(const QString &title, std::optional<CalendarStore::Color> color = std::nullopt)
    {
        CalendarStore::Calendar list;
        list.title = title;
        list.entityType = CalendarStore::EntityType::Reminder;
        list.color = color;
        return m_store->addCalendar(list);
    }

    void showView()
    {
        // The spy exists before show, so the first reloaded emission is not missed.
        m_view = std::make_unique<MacTasksView>(state());
        QSignalSpy loaded(m_view.get(), &MacTasksView::reloaded);
        // A fixed size keeps snapshots and the hit rects used by clicks the same from run to run.
        m_view->resize(860, 620);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(loaded.count() >= 1);
        QTRY_VERIFY(!m_view->hasCallsRunning());
    }

    void snapshot(const QString &name)
    {
        // Posted events are flushed before capture, so pending layout and paint changes appear in
        // the artifact.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!saveWidgetArtifact(m_view.get(), name).isEmpty());
    }

    ContentUnavailableView *unavailable() const
    {
        // stateWidget may be the unavailable view itself or a page that holds one.
        QWidget *page = m_view->stateWidget();
        auto *view = qobject_cast<ContentUnavailableView *>(page);
        return view ? view : page->findChild<ContentUnavailableView *>();
    }

    // The display rows of one kind, by their title or task title.
    QStringList shown(Kind kind) const
    {
        QStringList texts;
        // Model order is kept, so comparisons of the result check order too.
        for (const TaskDisplayRow &row : m_view->model()->rows()) {
            if (row.kind == kind)
                texts.append(kind == Kind::task        ? row.task.title
                             : kind == Kind::completed ? row.completed.title
                                                       : row.title);
        }
        return texts;
    }

    UITask task(const QString &id) const
    {
        // A default UITask comes back when the id is not in the model.
        const int row = m_view->model()->rowOfTask(id);
        if (row < 0)
            return {};
        return m_view->model()->row(row).task;
    }

    qsizetype taskPatches() const
    {
        const QList<RecordedRequest> requests = m_harness->tables.requests(u"velmo_tasks"_s);
        return std::count_if(requests.cbegin(), requests.cend(), isTaskPatch);
    }

    QModelIndex indexOf(Kind kind, const QString &groupOrTask) const
    {
        const QList<TaskDisplayRow> &rows = m_view->model()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            const TaskDisplayRow &row = rows.at(i);
            // Task rows match on task id, other kinds on groupId; for example, the completed
            // header is found with an empty string.
            if (row.kind == kind && (kind == Kind::task ? row.task.id : row.groupId) == groupOrTask)
                return m_view->model()->index(i);
        }
        return {};
    }

    // A drop as the platform delivers it, at the middle of a line of the list.
    bool dropOn(const QModelIndex &index, QMimeData *payload)
    {
        // Scrolled first, so the row's visual rect lies inside the viewport.
        TaskListView *list = m_view->list();
        list->scrollTo(index);
        const QPointF at = list->visualRect(index).center();
        // Enter, move, then drop on the viewport, the order a real drag delivers them; the drop's
        // accepted flag tells whether the view took it.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        return drop.isAccepted();
    }
};

} // namespace velmo::test
