/*
 * Tests how the app state loads the user's own tasks and events from the backend tables, and the
 * calendar reminders and events from fixture folders, under the VelmoSettings show flags. Each
 * test seeds rows or files, calls the load, then checks the state's lists, its failure flag and
 * the requests the fake store recorded.
 */
#include "app_state_backend_case.h"

#include "foundation/settings/velmo_settings.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace velmo::test {

// Reloading the reminders, today's events and the own rows.
class TaskLoadsTest : public AppStateBackendCase
{
    Q_OBJECT

private:
    // Builds an own-task row for the signed-in user with a fresh id; the creation time can be set
    // so ordering can be tested.
    QJsonObject taskRow(const QString &title, bool completed = false, const QString &createdAt = u"2026-01-14T08:00:00+00:00"_s)
    {
        return {{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                {u"title"_s, title},
                {u"completed"_s, completed},
                {u"created_at"_s, createdAt}};
    }

    QJsonObject eventRow(const QString &title)
    {
        return {{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                {u"title"_s, title},
                {u"start_date"_s, u"2026-01-15"_s},
                {u"created_at"_s, u"2026-01-14T08:00:00+00:00"_s}};
    }

    // Saves the three show flags that the loads read back from settings.
    static void setShow(bool reminders, bool appleCalendar, bool ownCalendar)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.showAppleReminders = reminders;
        settings.showAppleCalendar = appleCalendar;
        settings.showVelmoCalendar = ownCalendar;
        VelmoSettings::save(settings);
    }

    // Keeps the tasks' order, so comparisons also check how the load sorted them.
    static QStringList titles(const QList<VelmoTask> &tasks)
    {
        QStringList out;
        for (const VelmoTask &task : tasks)
            out.append(task.title);
        return out;
    }

private slots:
    // With no session, the load clears both lists and the failure flag without sending a single
    // request.
    void signedOutEmptiesTheOwnRowsWithoutARequest()
    {
        m_state->setVelmoTasks({VelmoTask{.title = u"old"_s}});
        m_state->setVelmoEvents({VelmoEvent{.title = u"old"_s}});
        m_state->setVelmoItemsLoadFailed(true);

        QCoro::waitFor(m_state->loadOwnTasksAndEvents());

        QVERIFY(m_state->velmoTasks().isEmpty());
        QVERIFY(m_state->velmoEvents().isEmpty());
        QVERIFY(!m_state->velmoItemsLoadFailed());
        QVERIFY(m_store->requests().isEmpty());
    }

    void loadsOpenTasksAndEventsUnlessOwnCalendarIsHidden()
    {
        signIn();
        m_store->addRows(u"velmo_tasks"_s, {taskRow(u"Pay rent"_s), taskRow(u"Done already"_s, true),
                                            taskRow(u"Newer"_s, false, u"2026-01-15T08:00:00+00:00"_s)});
        m_store->addRows(u"velmo_events"_s, {eventRow(u"Dentist"_s)});
        m_state->setVelmoItemsLoadFailed(true);

        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        // The completed row is dropped and the newest creation time comes first.
        QCOMPARE(titles(m_state->velmoTasks()), (QStringList{u"Newer"_s, u"Pay rent"_s}));
        QCOMPARE(m_state->velmoEvents().size(), 1);
        QVERIFY(!m_state->velmoItemsLoadFailed());

        // Hiding the own calendar empties the events without a new events read, while a successful
        // load still clears the failure flag.
        setShow(true, true, false);
        m_state->setVelmoItemsLoadFailed(true);
        const qsizetype eventReads = m_store->requests(u"velmo_events"_s).size();
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        QVERIFY(m_state->velmoEvents().isEmpty());
        QCOMPARE(m_store->requests(u"velmo_events"_s).size(), eventReads);
        QVERIFY(!m_state->velmoItemsLoadFailed());
    }

    void aFailedEventReadKeepsTheNewTasksAndTheOldEvents()
    {
        signIn();
        m_store->addRows(u"velmo_tasks"_s, {taskRow(u"Pay rent"_s)});
        const QList<VelmoEvent> oldEvents{VelmoEvent{.title = u"old"_s}};
        m_state->setVelmoEvents(oldEvents);
        // Only reads of the events table fail; the tasks read still succeeds.
        failRequests([](const RecordedRequest &r) { return isTable(r, u"velmo_events"_s, "GET"); });

        QCoro::waitFor(m_state->loadOwnTasksAndEvents());

        // The new tasks are applied, the old events are kept, the failure flag is set, and a
        // warning is logged last.
        QCOMPARE(titles(m_state->velmoTasks()), QStringList{u"Pay rent"_s});
        QCOMPARE(m_state->velmoEvents(), oldEvents);
        QVERIFY(m_state->velmoItemsLoadFailed());
        QVERIFY(logMessages().last().startsWith(u"⚠️ Velmo tasks/events load failed: "_s));
    }

    void appleItemsFollowTheirSettingsAndReloadTheCompletedList()
    {
        m_calendars->addFolder(u"home"_s, u"Home"_s, u"reminders"_s);
        m_calendars->writeFile(u"home"_s, u"open.ics"_s, IcsFixture::calendar(IcsFixture::todo(u"r1"_s, u"Call mum"_s)));
        m_calendars->writeFile(u"home"_s, u"done.ics"_s,
                               IcsFixture::calendar(IcsFixture::todo(
                                   u"r2"_s, u"Buy milk"_s, {u"STATUS:COMPLETED"_s, u"COMPLETED:20260115T110000Z"_s})));
        m_calendars->addFolder(u"work"_s, u"Work"_s, u"events"_s);
        m_calendars->writeFile(u"work"_s, u"today.ics"_s,
                               IcsFixture::calendar(IcsFixture::event(
                                   u"e1"_s, u"Stand-up"_s, {u"DTSTART:20260115T150000Z"_s, u"DTEND:20260115T153000Z"_s})));
        m_calendars->writeFile(u"work"_s, u"tomorrow.ics"_s,
                               IcsFixture::calendar(IcsFixture::event(
                                   u"e2"_s, u"Later"_s, {u"DTSTART:20260116T150000Z"_s, u"DTEND:20260116T153000Z"_s})));

        // Only the open reminder and today's event are listed; the completed reminder goes to the
        // recently completed list, and the next day's event is left out.
        QCoro::waitFor(m_state->refreshAppleItems());
        QCOMPARE(m_state->appleReminders().size(), 1);
        QCOMPARE(m_state->appleReminders().first().title, u"Call mum"_s);
        QCOMPARE(m_state->appleEvents().size(), 1);
        QCOMPARE(m_state->appleEvents().first().title, u"Stand-up"_s);
        QCOMPARE(m_state->recentlyCompleted().size(), 1);

        // Reminders are hidden and the completed list is emptied.
        setShow(false, true, true);
        m_state->setRecentlyCompleted({});
        QCoro::waitFor(m_state->refreshAppleItems());
        QVERIFY(m_state->appleReminders().isEmpty());
        QCOMPARE(m_state->appleEvents().size(), 1);
        // The completed list is read again even though reminders are hidden, and its ids carry the
        // "apple:" prefix before the reminder's uid.
        QCOMPARE(m_state->recentlyCompleted().size(), 1);
        QCOMPARE(m_state->recentlyCompleted().first().id, u"apple:r2"_s);
    }
};

VELMO_TEST_CLASS(TaskLoadsTest)

} // namespace velmo::test

#include "task_loads_test.moc"
