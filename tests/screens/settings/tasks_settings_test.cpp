/*
 * Tests the Tasks & calendar settings group as shown inside a SettingsView built over an
 * AppStateHarness. Each test builds its own harness and view, and drives the group's toggles,
 * pickers and time edit through the accessors on TasksSettings. Each test then checks the stored
 * VelmoSettings record or DefaultsStore keys, along with the view's signals. setUp saves the
 * default record and seeds the week keys before any view exists. tearDown waits for background
 * tasks and then drops the view before the harness whose state it was built over.
 */
#include "screens/settings/groups/tasks_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/settings_group.h"
#include "mac/calendar/event_kit_service.h"
#include "screens/settings/settings_view.h"

#include "app_state_harness.h"
#include "ics_fixture.h"
#include "test_case.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// The Tasks & calendar group over a signed-in state with no Reminders lists.
class TasksSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    // Built over the harness state, so tearDown resets it before the harness.
    std::unique_ptr<SettingsView> m_view;

    // Looks the group up among the view's children rather than keeping a pointer to it.
    TasksSettings *tasks() { return m_view->findChild<TasksSettings *>(); }
    void makeView()
    {
        m_harness = std::make_unique<AppStateHarness>();
        m_view = std::make_unique<SettingsView>(*m_harness->state);
    }
    // The group's summary as SettingsView reports it, rebuilt from the current source toggles.
    QString summary() { return m_view->group(SettingsView::Group::tasks)->summary(); }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        // Every test starts from the same stored record.
        VelmoSettings::save(VelmoSettings::defaults());
        // Removed so a test can tell whether the view writes this key.
        DefaultsStore::standard().remove(u"tasks.weekView"_s);
        // Seeded as "Monday", which the picker still shows as Sunday and leaves untouched until
        // the user picks.
        DefaultsStore::standard().setValue(u"tasks.weekStart"_s, u"Monday"_s);
    }
    void tearDown() override
    {
        // Waits up to 10 seconds so no background load outlives the view or harness.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        m_view.reset();
        m_harness.reset();
    }

private slots:
    void sourcesMakeTheSummary()
    {
        makeView();
        // All three sources are on by default.
        QCOMPARE(summary(), u"Reminders + Velmo + Calendar"_s);
        // Lets the loads started at construction finish, so the zero count checked after the click
        // means something.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        tasks()->velmoCalendarToggle()->click();
        QCOMPARE(summary(), u"Reminders + Calendar"_s);
        QCOMPARE(detachedTasksRunning(), 0); // no reload for the own calendar
        // One reminder is seeded so the next click can be seen to clear it.
        m_harness->state->setAppleReminders({EventKitService::AppleReminder{}});
        tasks()->remindersToggle()->click();
        QVERIFY(m_harness->state->appleReminders().isEmpty());
        tasks()->appleCalendarToggle()->click();
        QCOMPARE(summary(), u"Nothing shown in Tasks"_s);
        const VelmoSettings stored = VelmoSettings::load();
        // Each toggle was written through to the stored record.
        QVERIFY(!stored.showAppleReminders && !stored.showVelmoCalendar && !stored.showAppleCalendar);
    }

    void reminderDefaults()
    {
        const QLocale saved;
        // The locale applies only while the view is built, so the time edit takes the US format;
        // it is restored afterwards.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        makeView();
        QLocale::setDefault(saved);
        QCOMPARE(tasks()->reminderTime()->time(), QTime(9, 0));
        QCOMPARE(tasks()->reminderTime()->text(), u"9:00 AM"_s);
        // Each write of the record redraws the view once: one change, one save.
        QSignalSpy writes(m_view.get(), &SettingsView::changed);
        tasks()->reminderTime()->setTime(QTime(7, 30));
        // Exactly one change for one setTime.
        QCOMPARE(writes.count(), 1);
        QCOMPARE(VelmoSettings::load().defaultReminderHour, 7);
        QCOMPARE(VelmoSettings::load().defaultReminderMinute, 30);
        QTest::keyClick(tasks()->reminderTime(), Qt::Key_Up); // the hour, as a user steps it
        QCOMPARE(writes.count(), 2);
        // Up on the hour section moves 7:30 to 8:30 and keeps the minute.
        QCOMPARE(VelmoSettings::load().defaultReminderHour, 8);
        QCOMPARE(VelmoSettings::load().defaultReminderMinute, 30);
        // No Reminders lists here: a read-only row, and a stored list is kept.
        QVERIFY(tasks()->listPicker()->parentWidget()->isHidden());
        QCOMPARE(tasks()->listFallback()->text(), u"System default"_s);
    }

    void listPickerKeepsAStoredListThatIsGone()
    {
        VelmoSettings s = VelmoSettings::defaults();
        // A list that none of the fixture folders provides.
        s.defaultRemindersList = u"Errands"_s;
        VelmoSettings::save(s);
        m_harness = std::make_unique<AppStateHarness>();
        IcsFixture calendars(m_harness->calendars.path());
        calendars.addFolder(u"work"_s, u"Work"_s, u"reminders"_s);
        calendars.addFolder(u"groceries"_s, u"Groceries"_s, u"reminders"_s);
        calendars.addFolder(u"home"_s, u"Home"_s, u"events"_s);
        // The fixture folders are added before EventKit and the view are set up, so the view is
        // built by hand here.
        m_harness->state->useEventKit(EventKitService());
        m_view = std::make_unique<SettingsView>(*m_harness->state);
        m_view->handleAppear();

        // The lists are read off the main thread and land a moment later.
        QComboBox *picker = tasks()->listPicker();
        QTRY_VERIFY(!picker->parentWidget()->isHidden());
        QVERIFY(tasks()->listFallback()->parentWidget()->isHidden());
        QStringList choices;
        for (int i = 0; i < picker->count(); ++i)
            choices << picker->itemText(i);
        // Only "reminders" folders are listed after System default, and Groceries comes before
        // Work although it was added later.
        QCOMPARE(choices, (QStringList{u"System default"_s, u"Groceries"_s, u"Work"_s}));
        // The stored name matches no entry, so nothing is selected and "Errands" stays stored.
        QCOMPARE(picker->currentIndex(), -1);
        QCOMPARE(VelmoSettings::load().defaultRemindersList, u"Errands"_s);

        picker->setCurrentIndex(2);
        QCOMPARE(VelmoSettings::load().defaultRemindersList, u"Work"_s);
        picker->setCurrentIndex(0);
        // The System default entry is stored as an empty string.
        QCOMPARE(VelmoSettings::load().defaultRemindersList, QString());
    }

    void weekPreferences()
    {
        makeView();
        QCOMPARE(tasks()->weekStartPicker()->currentText(), u"Sunday"_s);
        tasks()->advancedToggle()->click();
        // Opening and closing the advanced section writes neither key.
        tasks()->advancedToggle()->click();
        QVERIFY(!DefaultsStore::standard().contains(u"tasks.weekView"_s));
        QCOMPARE(DefaultsStore::standard().value(u"tasks.weekStart"_s).toString(), u"Monday"_s);

        tasks()->weekViewPicker()->setCurrentIndex(1);
        QCOMPARE(tasks()->weekViewPicker()->currentText(), u"7 days (Mon–Sun)"_s);
        // Index 1 is shown as seven days and stored as "sevenDays".
        QCOMPARE(DefaultsStore::standard().value(u"tasks.weekView"_s).toString(), u"sevenDays"_s);
        tasks()->weekStartPicker()->setCurrentIndex(1);
        // The picked value is stored in lower case.
        QCOMPARE(DefaultsStore::standard().value(u"tasks.weekStart"_s).toString(), u"monday"_s);
    }

    void outOfRangeHourShowsNow()
    {
        VelmoSettings s = VelmoSettings::defaults();
        // An hour outside 0 to 23.
        s.defaultReminderHour = 25;
        VelmoSettings::save(s);
        makeView();
        // Only the hour is compared, so the minute may pass between this read and the one taken
        // when the view was built.
        const QTime now = Clock::current().now().toTimeZone(Clock::current().timeZone()).time();
        QCOMPARE(tasks()->reminderTime()->time().hour(), now.hour());
        QCOMPARE(VelmoSettings::load().defaultReminderHour, 25); // showing writes nothing
    }
};

VELMO_TEST_CLASS(TasksSettingsTest)

#include "tasks_settings_test.moc"
