/*
 * Drives the app state against a fake backend store and an on-disk calendars folder to check task
 * operations. It covers completion with a timed undo, deletion, rescheduling, priority marks,
 * manual order and the recently-completed list. setUp signs in and creates a Home reminders
 * folder. Each test then writes own task rows straight into the store or reminder files into that
 * folder, and awaits the state's coroutines with QCoro::waitFor. Checks read back both the state's
 * lists and the stored rows or freshly reloaded reminders. failRequests makes chosen writes fail,
 * and the manual clock is advanced by hand to cross the undo and toast windows.
 */
#include "app_state_backend_case.h"

#include "in_memory_calendar_store.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo::test {

// Completing, undoing, moving, marking and ordering rows of the task list,
// against the own rows in the fake backend and reminders in the calendars
// root.
class TaskOperationsTest : public AppStateBackendCase
{
    Q_OBJECT

private:
    void setUp() override
    {
        AppStateBackendCase::setUp();
        signIn();
        // Every reminder fixture writes into this folder, so it has to exist before any test body
        // runs.
        m_calendars->addFolder(u"home"_s, u"Home"_s, u"reminders"_s);
    }

    // An own task row in the backend; returns its id.
    QUuid addTask(const QString &title, QJsonObject fields = {})
    {
        // A fresh id on each call lets several rows share a title and still be told apart by
        // taskRow.
        const QUuid id = QUuid::createUuid();
        fields.insert(u"id"_s, id.toString(QUuid::WithoutBraces));
        fields.insert(u"user_id"_s, m_user.toString(QUuid::WithoutBraces));
        fields.insert(u"title"_s, title);
        // Callers pass completed true for finished rows; otherwise a row starts open, so a load
        // lists it as pending.
        if (!fields.contains(u"completed"_s))
            fields.insert(u"completed"_s, false);
        fields.insert(u"created_at"_s, u"2026-01-10T08:00:00+00:00"_s);
        // Written directly into the store, so the state sees the row only after it loads or
        // reloads own tasks.
        m_store->addRows(u"velmo_tasks"_s, {fields});
        return id;
    }

    // Compares parsed ids rather than text, so the case of the stored id does not matter. An empty
    // object means the row is gone, which the deletion checks rely on.
    QJsonObject taskRow(const QUuid &id) const
    {
        for (const QJsonObject &row : m_store->rows(u"velmo_tasks"_s)) {
            if (QUuid::fromString(row.value(u"id"_s).toString()) == id)
                return row;
        }
        return {};
    }

    // A reminder file in the Home list; returns the reminder as loaded.
    EventKitService::AppleReminder addReminder(const QString &uid, const QString &title, const QStringList &lines = {})
    {
        m_calendars->writeFile(u"home"_s, uid + u".ics"_s, IcsFixture::calendar(IcsFixture::todo(uid, title, lines)));
        // Matches on title, so titles must be unique among the folder's open reminders within one
        // test.
        for (const EventKitService::AppleReminder &reminder : reminders()) {
            if (reminder.title == title)
                return reminder;
        }
        // Fails the test when the written file did not come back as an incomplete reminder.
        QTest::qFail("reminder not written", __FILE__, __LINE__);
        return {};
    }

    QList<EventKitService::AppleReminder> reminders() const
    {
        // Builds a new service over the calendar store on every call, so it reflects what is on
        // disk now and not the state's cached list.
        return QCoro::waitFor(EventKitService(calendarStore()).allIncompleteReminders(true));
    }

    QStringList taskTitles() const
    {
        QStringList titles;
        // Titles in the state's current list order, which the comparisons below depend on.
        for (const VelmoTask &task : m_state->velmoTasks())
            titles.append(task.title);
        return titles;
    }

private slots:
    void aRefusedCompletionOrDeletionKeepsTheRow()
    {
        addTask(u"Pay rent"_s);
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        const VelmoTask rent = m_state->velmoTasks().first();
        // Only writes to the tasks table fail, so the initial load has already succeeded and later
        // reloads still work.
        failRequests([](const RecordedRequest &r) {
            return isTable(r, u"velmo_tasks"_s, "PATCH") || isTable(r, u"velmo_tasks"_s, "DELETE");
        });

        QCoro::waitFor(m_state->setOwnTaskCompleted(rent));
        // After the refused completion the row is still listed and no undo is offered.
        QCOMPARE(taskTitles(), QStringList{u"Pay rent"_s});
        QCOMPARE(m_state->completionUndoText(), std::nullopt);
        QVERIFY2(m_state->taskToast().value_or(QString()).startsWith(u"Couldn't complete: "_s),
                 qPrintable(m_state->taskToast().value_or(u"(none)"_s)));

        QCoro::waitFor(m_state->deleteOwnTask(rent));
        QCOMPARE(taskTitles(), QStringList{u"Pay rent"_s});
        QVERIFY2(m_state->taskToast().value_or(QString()).startsWith(u"Couldn't delete: "_s),
                 qPrintable(m_state->taskToast().value_or(u"(none)"_s)));
        // The stored row survives the refused delete, not just the state's copy.
        QVERIFY(!taskRow(rent.id).isEmpty());
    }

    void undoWorksForThreeSecondsAfterTheLastCompletion()
    {
        addTask(u"First"_s);
        addTask(u"Second"_s);
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        const QList<VelmoTask> tasks = m_state->velmoTasks();

        QCoro::waitFor(m_state->setOwnTaskCompleted(tasks.at(0)));
        // Completions land at 0s and at 1s, and the check runs at 3.9s. That is 2.9s after the
        // last one, inside the three-second window, even though the first completion is 3.9s old.
        clock().advance(1s);
        QCoro::waitFor(m_state->setOwnTaskCompleted(tasks.at(1)));
        clock().advance(2900ms);
        QCOMPARE(m_state->completionUndoText(), u"Task completed"_s);

        QCoro::waitFor(m_state->undoCompletion());
        QCOMPARE(m_state->completionUndoText(), std::nullopt);
        // Only the second completion is undone; the first shows as done.
        QCOMPARE(taskTitles(), QStringList{tasks.at(1).title});
        QVERIFY(!taskRow(tasks.at(1).id)[u"completed"_s].toBool());
        QVERIFY(taskRow(tasks.at(0).id)[u"completed"_s].toBool());
        // Only the first completion remains in the recently completed list after the undo.
        QCOMPARE(m_state->recentlyCompleted().size(), 1);

        QCoro::waitFor(m_state->setOwnTaskCompleted(m_state->velmoTasks().first()));
        // Exactly 3000ms after this completion the window is already shut, so the bound excludes
        // three seconds itself. The undo that follows changes nothing.
        clock().advance(3000ms);
        QCOMPARE(m_state->completionUndoText(), std::nullopt);
        QCoro::waitFor(m_state->undoCompletion());
        QVERIFY(m_state->velmoTasks().isEmpty());
        QVERIFY(taskRow(tasks.at(1).id)[u"completed"_s].toBool());
    }

    void completingAReminderAndUndoingIt()
    {
        const EventKitService::AppleReminder reminder = addReminder(u"r1"_s, u"Call mum"_s);
        QCoro::waitFor(m_state->refreshAppleItems());

        // Completion removes the reminder both from the state and from the incomplete reminders on
        // disk.
        QCoro::waitFor(m_state->completeReminder(reminder));
        QVERIFY(m_state->appleReminders().isEmpty());
        QVERIFY(reminders().isEmpty());
        QCOMPARE(m_state->completionUndoText(), u"Task completed"_s);

        QCoro::waitFor(m_state->undoCompletion());
        // Undo brings the reminder back and takes it out of the recently completed list.
        QCOMPARE(m_state->appleReminders().size(), 1);
        QVERIFY(m_state->recentlyCompleted().isEmpty());

        // Deleted meanwhile: nothing changes and no notice shows.
        QFile::remove(m_calendars->folderPath(u"home"_s) + u"/r1.ics"_s);
        QCoro::waitFor(m_state->completeReminder(reminder));
        QCOMPARE(m_state->appleReminders().size(), 1);
        QCOMPARE(m_state->completionUndoText(), std::nullopt);
    }

    void reschedulingAnOwnTaskKeepsItsTimeAndDropsItsMarks()
    {
        // This row carries a time of day, a high mark and a manual position, which rescheduling
        // should change selectively.
        const QUuid timed = addTask(u"Inspection"_s, {{u"due_date"_s, u"2025-03-10"_s},
                                                       {u"due_time"_s, u"14:30"_s},
                                                       {u"priority"_s, u"high"_s},
                                                       {u"sort_index"_s, 3}});
        // A midnight time on a second row.
        const QUuid midnight = addTask(u"Bins"_s, {{u"due_date"_s, u"2025-03-10"_s}, {u"due_time"_s, u"00:00"_s}});
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        // The target is two days later at 08:00 UTC; only its day should be used.
        const QDateTime target(QDate(2025, 3, 12), QTime(8, 0), QTimeZone::utc());

        // A copy: each move reloads the list.
        const QList<VelmoTask> loaded = m_state->velmoTasks();
        for (const VelmoTask &task : loaded)
            QCoro::waitFor(m_state->rescheduleTask(UITask::fromVelmoTask(task), target));

        const QJsonObject moved = taskRow(timed);
        QCOMPARE(moved[u"due_date"_s].toString(), u"2025-03-12"_s);
        // The time stays 14:30, not the target's 08:00. The manual position is cleared to null and
        // the mark is reset to normal.
        QCOMPARE(moved[u"due_time"_s].toString(), u"14:30"_s);
        QVERIFY(moved[u"sort_index"_s].isNull());
        QCOMPARE(moved[u"priority"_s].toString(), u"normal"_s);
        QCOMPARE(taskRow(midnight)[u"due_date"_s].toString(), u"2025-03-12"_s);
        // The unmarked row gets no priority field at all, so the reset is written only where a
        // mark existed.
        QVERIFY(!taskRow(midnight).contains(u"priority"_s));
        // The midnight row was sent no time of day.
        bool sentTime = false;
        for (const RecordedRequest &request : m_store->requests(u"velmo_tasks"_s)) {
            // Matches PATCH requests whose query names the midnight row's id. Case is ignored
            // because the id text may be written in either case.
            if (request.method == "PATCH" && request.query.toString().contains(midnight.toString(QUuid::WithoutBraces), Qt::CaseInsensitive))
                sentTime = sentTime || request.json().object().contains(u"due_time"_s);
        }
        QVERIFY(!sentTime);
    }

    // A priority change the backend refuses says so in the task notice and
    // never claims success; the row keeps the mark the backend holds.
    void aRefusedPriorityChangeShowsItsFailure()
    {
        const QUuid rent = addTask(u"Pay rent"_s, {{u"priority"_s, u"low"_s}});
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        // Only PATCHes carrying a priority field fail; other writes go through.
        failRequests([](const RecordedRequest &r) {
            return isTable(r, u"velmo_tasks"_s, "PATCH") && r.json().object().contains(u"priority"_s);
        });

        // A success text is passed, yet the toast must show the failure instead.
        QCoro::waitFor(m_state->setTaskPriority(UITask::fromVelmoTask(m_state->velmoTasks().first()), u"high"_s,
                                                u"Marked urgent ✓"_s));

        QCOMPARE(m_state->taskToast().value_or(u"(none)"_s), u"Couldn't change priority: relation is on fire"_s);
        // Both the stored row and the state's copy keep the low mark.
        QCOMPARE(taskRow(rent)[u"priority"_s].toString(), u"low"_s);
        QCOMPARE(m_state->velmoTasks().first().priority, u"low"_s);
    }

    // A move the backend refuses says so and leaves the task as it was,
    // manual position and priority mark included. A move whose clearing of
    // the mark is refused still moves, and says the mark stayed.
    void aRefusedMoveKeepsTheMarks()
    {
        const QUuid inspection = addTask(u"Inspection"_s, {{u"due_date"_s, u"2025-03-10"_s},
                                                           {u"priority"_s, u"high"_s},
                                                           {u"sort_index"_s, 3}});
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        const QDateTime target(QDate(2025, 3, 12), QTime(8, 0), QTimeZone::utc());
        // Every PATCH that carries a due date fails, so the whole move is refused.
        failRequests([](const RecordedRequest &r) {
            return isTable(r, u"velmo_tasks"_s, "PATCH") && r.json().object().contains(u"due_date"_s);
        });

        QCoro::waitFor(m_state->rescheduleTask(UITask::fromVelmoTask(m_state->velmoTasks().first()), target));

        QCOMPARE(m_state->taskToast().value_or(u"(none)"_s), u"Couldn't reschedule: relation is on fire"_s);
        QJsonObject row = taskRow(inspection);
        QCOMPARE(row[u"due_date"_s].toString(), u"2025-03-10"_s);
        // The manual position and the mark are untouched in the store and in the state.
        QCOMPARE(row[u"sort_index"_s].toInteger(), 3);
        QCOMPARE(row[u"priority"_s].toString(), u"high"_s);
        QCOMPARE(m_state->velmoTasks().first().sortIndex, 3);
        QCOMPARE(m_state->velmoTasks().first().priority, u"high"_s);

        // A second attempt three seconds on fails only the write that clears the mark.
        clock().advance(3s);
        failRequests([](const RecordedRequest &r) {
            return isTable(r, u"velmo_tasks"_s, "PATCH") && r.json().object().contains(u"priority"_s);
        });
        QCoro::waitFor(m_state->rescheduleTask(UITask::fromVelmoTask(m_state->velmoTasks().first()), target));

        QCOMPARE(m_state->taskToast().value_or(u"(none)"_s), u"Couldn't change priority: relation is on fire"_s);
        row = taskRow(inspection);
        // The date moves while the high mark stays, both in the store and in the state.
        QCOMPARE(row[u"due_date"_s].toString(), u"2025-03-12"_s);
        QCOMPARE(row[u"priority"_s].toString(), u"high"_s);
        QCOMPARE(m_state->velmoTasks().first().dueDate, u"2025-03-12"_s);
        QCOMPARE(m_state->velmoTasks().first().priority, u"high"_s);
    }

    void refusedReminderChangesShowAToast()
    {
        // A weekly repeat rule on the reminder makes it recurring.
        const EventKitService::AppleReminder recurring =
            addReminder(u"r2"_s, u"Water plants"_s, {u"DUE:20260116T090000Z"_s, u"RRULE:FREQ=WEEKLY"_s});
        // Rescheduling a recurring reminder is refused with a task toast and no auth message. The
        // due date on disk is unchanged.
        QCoro::waitFor(m_state->rescheduleTask(UITask::fromReminder(recurring), clock().now().addDays(3)));
        QCOMPARE(m_state->taskToast(), u"Recurring reminder — edit it in Reminders."_s);
        QCOMPARE(m_state->authMessage(), std::nullopt);
        QCOMPARE(reminders().first().due, recurring.due);

        // A separate in-memory store holding one reminder calendar that disallows modifications.
        auto store = std::make_shared<InMemoryCalendarStore>();
        CalendarStore::Calendar shared;
        shared.title = u"Family"_s;
        shared.entityType = CalendarStore::EntityType::Reminder;
        shared.allowsContentModifications = false;
        CalendarStore::Reminder entry;
        entry.title = u"Buy milk"_s;
        entry.calendarIdentifier = store->addCalendar(shared);
        const QString id = store->putReminder(entry);
        // Swaps the state's reminder service, so the id below is looked up in this store and not
        // on disk.
        m_state->useEventKit(EventKitService(store));
        clock().advance(1s);
        // The id is built with the same "apple:" prefix that reminder rows carry.
        QCoro::waitFor(m_state->setTaskPriority(UITask{.id = u"apple:"_s + id}, u"high"_s, u"Marked urgent ✓"_s));
        QCOMPARE(m_state->taskToast(), u"“Family” is read-only — can't change it here."_s);
        // The toast was shown 2.5s ago, and by then it has expired.
        clock().advance(2500ms);
        QCOMPARE(m_state->taskToast(), std::nullopt);
    }

    void priorityTextsMapToReminderNumbers_data()
    {
        QTest::addColumn<std::optional<QString>>("priority");
        QTest::addColumn<int>("ekPriority");
        // High maps to 1, low to 9, and a cleared or unrecognised text maps to 0.
        QTest::newRow("high") << std::optional(u"high"_s) << 1;
        QTest::newRow("low") << std::optional(u"low"_s) << 9;
        QTest::newRow("cleared") << std::optional<QString>() << 0;
        QTest::newRow("other text") << std::optional(u"urgent"_s) << 0;
    }

    void priorityTextsMapToReminderNumbers()
    {
        QFETCH(std::optional<QString>, priority);
        QFETCH(int, ekPriority);
        // The reminder starts at 5, so every data row must rewrite it.
        const EventKitService::AppleReminder reminder = addReminder(u"r3"_s, u"Call bank"_s, {u"PRIORITY:5"_s});
        const QUuid own = addTask(u"Pay rent"_s);

        QCoro::waitFor(m_state->setTaskPriority(UITask::fromReminder(reminder), priority, u"Done ✓"_s));
        // The own task is addressed only by its "velmo:" id, with no success text.
        QCoro::waitFor(m_state->setTaskPriority(UITask{.id = u"velmo:"_s + own.toString(QUuid::WithoutBraces)},
                                                priority, std::nullopt));

        QCOMPARE(reminders().first().ekPriority, ekPriority);
        // Own tasks store the text as given.
        QCOMPARE(taskRow(own)[u"priority"_s].toString(), priority.value_or(u"normal"_s));
        // The own-task call without text leaves the reminder call's toast in place.
        QCOMPARE(m_state->taskToast(), u"Done ✓"_s);
        // The own task is listed after the priority change, though the test never called a load.
        QCOMPARE(m_state->velmoTasks().size(), 1);
    }

    void manualOrderSavesOwnPositionsOnly()
    {
        const QUuid x = addTask(u"X"_s, {{u"sort_index"_s, 7}});
        const QUuid y = addTask(u"Y"_s);
        // X's id is upper-cased while Y's stays lower-case, so ids must match regardless of case.
        const QString xRow = u"velmo:"_s + x.toString(QUuid::WithoutBraces).toUpper();
        const QString yRow = u"velmo:"_s + y.toString(QUuid::WithoutBraces);

        // The list mixes a reminder id, a velmo id that is not a uuid, and an empty entry among
        // the two own rows.
        QCoro::waitFor(m_state->saveOwnTaskOrder({u"apple:A"_s, xRow, yRow, u"velmo:xyz"_s, u""_s}));
        // X goes from 7 to 1 and Y from unset to 2.
        QCOMPARE(taskRow(x)[u"sort_index"_s].toInteger(), 1);
        QCOMPARE(taskRow(y)[u"sort_index"_s].toInteger(), 2);

        // Counts requests so that only those sent after this point are checked.
        const qsizetype before = m_store->requests().size();
        QCoro::waitFor(m_state->saveOwnTaskOrder({u"apple:A"_s, u"apple:B"_s}));
        QCoro::waitFor(m_state->rescheduleTask(UITask{.id = u"velmo:xyz"_s}, clock().now()));
        // Neither kind of id: nothing is written, only reloads go out.
        for (const RecordedRequest &request : m_store->requests().mid(before))
            QCOMPARE(request.method, QByteArray("GET"));
    }

    void recentlyCompletedCoversTheLastDayNewestFirst()
    {
        // Two completed own rows two hours apart. Judged by the test clock, only the later one
        // falls within the last day.
        addTask(u"Yesterday noon"_s, {{u"completed"_s, true}, {u"completed_at"_s, u"2026-01-14T13:00:00+00:00"_s}});
        addTask(u"Too old"_s, {{u"completed"_s, true}, {u"completed_at"_s, u"2026-01-14T11:00:00+00:00"_s}});
        // A reminder completed later than both own rows.
        m_calendars->writeFile(u"home"_s, u"r4.ics"_s,
                               IcsFixture::calendar(IcsFixture::todo(
                                   u"r4"_s, u"Posted letter"_s, {u"STATUS:COMPLETED"_s, u"COMPLETED:20260115T110000Z"_s})));

        QCoro::waitFor(m_state->loadRecentlyCompleted());

        QStringList titles;
        for (const CompletedTask &task : m_state->recentlyCompleted())
            titles.append(task.title);
        // The reminder comes first because it is newest, and the too-old row is absent.
        QCOMPARE(titles, (QStringList{u"Posted letter"_s, u"Yesterday noon"_s}));
        QVERIFY(m_state->recentlyCompleted().last().isVelmo);
    }
};

VELMO_TEST_CLASS(TaskOperationsTest)

} // namespace velmo::test

#include "task_operations_test.moc"
