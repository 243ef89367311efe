/*
 * Tests MacCalendarView against a harness AppState and an in-memory calendar store. It covers the
 * access texts and the single access prompt, access checked again on activation, the calendar
 * panel's sections, ticks and saved order, and that a burst of folder writes reloads once. setUp
 * gives the user one own event and gives the store two calendars, one subscription and two
 * reminder lists, then hands the store to the state. tearDown waits for detached reads to end
 * before dropping both. The manual clock drives the store's settle timer, so tests advance time
 * themselves.
 */
#include "screens/tasks/mac_calendar_view.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "mac/calendar/calendar_preferences.h"
#include "platform/access_steps.h"
#include "platform/calendar/ical_calendar_store.h"
#include "platform/defaults_store.h"
#include "platform/desktop_opener.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/style/velmo_style.h"
#include "screens/tasks/calendar_month_view.h"
#include "screens/tasks/calendar_panel.h"

#include "app_state_harness.h"
#include "ics_fixture.h"
#include "recording_desktop_opener.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

using Status = CalendarStore::AuthorizationStatus;
using EntityType = CalendarStore::EntityType;

namespace {

// The calendars folder is the fixture's: the test home's ~/.calendars unless set.
QString secondParagraph()
{
    // The closing paragraph expected on every access text, built from the same display path of the
    // default calendars root.
    return u"\n\nVelmo reads your calendars from %1 and writes its events there: keep that folder readable and "
           u"writable by your user."_s.arg(AccessSteps::displayPath(IcalCalendarStore::defaultRoot()));
}

QStringList rowTexts(QListWidget *list)
{
    QStringList texts;
    // A null list gives an empty result; a checked row gains a trailing tick, so ticks compare as
    // text.
    for (int i = 0; list && i < list->count(); ++i)
        texts.append(list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? u" ✓"_s : QString()));
    return texts;
}

QStringList entryTitles(const QList<CalEvent> &entries)
{
    QStringList titles;
    for (const CalEvent &entry : entries)
        titles.append(entry.title);
    return titles;
}

} // namespace

class MacCalendarViewTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::shared_ptr<InMemoryCalendarStore> m_store;
    QString m_work;

    void setUp() override
    {
        VelmoStyle::install(qApp);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_harness = std::make_unique<AppStateHarness>();
        m_harness->tables.defineTable(u"velmo_tasks"_s);
        m_harness->tables.defineTable(u"velmo_events"_s);
        // The only own event, owned by the harness user; its afternoon start places it after the
        // store events added later on that day.
        m_harness->tables.addRows(u"velmo_events"_s, {QJsonObject{
                                                         {u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                         {u"user_id"_s, m_harness->user.toString(QUuid::WithoutBraces)},
                                                         {u"title"_s, u"Dentist"_s},
                                                         {u"start_date"_s, u"2026-01-15"_s},
                                                         {u"start_time"_s, u"15:00"_s},
                                                         {u"created_at"_s, u"2026-01-14T08:00:00+00:00"_s}}});
        m_store = std::make_shared<InMemoryCalendarStore>();
        // The returned identifier is kept for adding Work events later; Work is the only calendar
        // given a colour.
        m_work = m_store->addCalendar({.identifier = u"work"_s, .title = u"Work"_s,
                                       .color = CalendarStore::Color{{0.2, 0.78, 0.35, 1}}});
        m_store->addCalendar({.identifier = u"home"_s, .title = u"Home & Garden"_s});
        m_store->addCalendar({.identifier = u"holidays"_s, .title = u"Holidays"_s,
                              .type = CalendarStore::CalendarType::Subscription});
        m_store->addCalendar({.identifier = u"groceries"_s, .title = u"Groceries"_s,
                              .entityType = EntityType::Reminder});
        m_store->addCalendar({.identifier = u"errands"_s, .title = u"Errands"_s,
                              .entityType = EntityType::Reminder});
        // From here on, the state reads calendars through this store.
        m_harness->state->useEventKit(EventKitService(m_store));
    }
    void tearDown() override
    {
        // Calendar reads still running end before the world they read goes.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        m_harness.reset();
        m_store.reset();
        QLocale::setDefault(QLocale::c());
    }

    AppState &state() { return *m_harness->state; }

    // Whether the calendar folders' settle timer runs (the state has
    // longer timers of its own).
    bool settling()
    {
        // Empty when no timer is pending on the manual clock.
        const std::optional<QDateTime> due = clock().nextDue();
        return due && *due <= clock().now().addMSecs(IcalCalendarStore::settleInterval.count());
    }

    QString ownCalendarId(const MacCalendarView &view)
    {
        // The first calendar flagged as own, or an empty id when there is none.
        for (const EventKitService::CalInfo &info : view.calendars()) {
            if (info.isVelmo)
                return info.id;
        }
        return {};
    }

    // Shows the view and waits for its own events and first month load.
    void showLoaded(MacCalendarView &view)
    {
        view.resize(760, 640);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!state().velmoEvents().isEmpty(), 10000);
        // Waits until the month view's reload token has moved past 0.
        QTRY_VERIFY_WITH_TIMEOUT(view.monthView()->reloadToken() > 0, 10000);
    }

private slots:
    void accessTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("start");
        // The prompt is turned away without an answer: still not determined.
        QTest::newRow("not determined") << int(Status::NotDetermined)
                                        << u"To let Velmo access your calendar, make the calendars folder "_s;
        // Denied and restricted share one text.
        QTest::newRow("denied") << int(Status::Denied) << u"Calendar access is off — Velmo can't show your events."_s;
        QTest::newRow("restricted") << int(Status::Restricted)
                                    << u"Calendar access is off — Velmo can't show your events."_s;
        QTest::newRow("write only") << int(Status::WriteOnly)
                                    << u"Velmo has limited calendar access, so some events are hidden."_s;
    }
    void accessTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, start);
        m_store->setStatus(EntityType::Event, Status(status));
        // Any access request made in this test is answered no.
        m_store->setAccessAnswer(false);
        MacCalendarView view(state());
        // Access stays unknown until the view is first shown.
        QCOMPARE(view.calFull(), std::nullopt);
        view.resize(760, 640);
        view.show();
        QCOMPARE(view.calFull(), std::optional(false));
        QVERIFY(view.accessView()->isVisible());
        const QString text = view.accessView()->descriptionLabel()->text();
        QVERIFY2(text.startsWith(start), qPrintable(text));
        QVERIFY(text.endsWith(secondParagraph()));
        // Here access is the calendars folder's permission, named as such.
        QVERIFY(!text.contains(u"Settings → Privacy"_s));
        // Only the denied and restricted texts must contain the steps for turning access on; write
        // only and not determined are exempt.
        QVERIFY(status == int(Status::WriteOnly) || status == int(Status::NotDetermined)
                || text.contains(u"Turn it on: make the calendars folder"_s));
        QCOMPARE(view.accessView()->titleLabel()->text(), u"Calendar access needed"_s);
        QCOMPARE(view.accessView()->actionButton()->text(), u"Open the calendars folder"_s);
        QCoreApplication::processEvents(); // lays out what was just shown
        saveWidgetArtifact(&view, u"calendar_access_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));

        // Its button opens the folder the calendars folder lives in.
        RecordingDesktopOpener opener;
        // Clicks reach the recording opener only while it is installed, and it is removed straight
        // after.
        DesktopOpener::setInstance(&opener);
        view.accessView()->actionButton()->click();
        DesktopOpener::setInstance(nullptr);
        QCOMPARE(opener.opened().size(), 1);
        // The button opens the parent folder of the default root, not the root itself.
        QCOMPARE(opener.opened().first(), QUrl::fromLocalFile(QFileInfo(IcalCalendarStore::defaultRoot()).absolutePath()));
        // Only the not-determined case may have asked for access; the others must not ask.
        if (status != int(Status::NotDetermined))
            QCOMPARE(m_store->accessRequests(), 0);
    }

    void asksOnceAfterTheOwnLoadThenShowsTheMonth()
    {
        // Not determined, with the store's answer left as it is: the view asks once and then
        // reaches full access.
        m_store->setStatus(EntityType::Event, Status::NotDetermined);
        MacCalendarView view(state());
        view.resize(760, 640);
        view.show();
        QCOMPARE(view.calFull(), std::optional(false));
        QCOMPARE(view.accessView()->descriptionLabel()->text(),
                 u"To let Velmo access your calendar, "_s + AccessSteps::calendars() + u"."_s + secondParagraph());
        // The prompt waits for the own tasks and events.
        QCOMPARE(m_store->accessRequests(), 0);
        // The request comes only after the own tasks and events have loaded, which the next line
        // confirms.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->accessRequests(), 1, 10000);
        QVERIFY(!state().velmoEvents().isEmpty());
        QCOMPARE(view.calFull(), std::optional(true));
        QVERIFY(view.monthView()->isVisible());

        // Answered: showing the tab again never asks again.
        view.hide();
        view.show();
        // A second request to the tasks table shows the tab reloaded when shown again; pending
        // events run before the check that no second access request followed.
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->tables.requests(u"velmo_tasks"_s).size() >= 2, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(m_store->accessRequests(), 1);
    }

    void activationFollowsAccessGrantedOrRevokedElsewhere()
    {
        m_store->setStatus(EntityType::Event, Status::Denied);
        MacCalendarView view(state());
        view.show();
        QVERIFY(view.accessView()->isVisible());
        m_store->setStatus(EntityType::Event, Status::FullAccess);
        // The signal is emitted by hand as if the app had become active, which makes the shown
        // view read the access status again.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(view.calFull(), std::optional(true));
        QVERIFY(view.monthView()->isVisible());
        QVERIFY(!view.calendars().isEmpty());
        m_store->setStatus(EntityType::Event, Status::Denied);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(view.accessView()->isVisible());

        // Another tab shown: activation reads nothing; showing the tab does.
        view.hide();
        m_store->setStatus(EntityType::Event, Status::FullAccess);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // While the view is hidden, the new access is not read, so calFull keeps its last value.
        QCOMPARE(view.calFull(), std::optional(false));
        view.show();
        QCOMPARE(view.calFull(), std::optional(true));
    }

    void panelListsTicksAndHidesCalendars()
    {
        {
            MacCalendarView view(state());
            showLoaded(view);
            CalendarMonthView *month = view.monthView();
            CalendarPanel *panel = month->panel();
            // Nothing stored: hidden until switched on.
            QVERIFY(!panel->isVisible());
            month->togglePanel();
            QVERIFY(panel->isVisible());
            QCOMPARE(panel->sectionTitles(),
                     (QStringList{u"Velmo"_s, u"My Calendars"_s, u"Reminders"_s, u"Subscribed"_s}));
            // The own calendar and the regular calendars start ticked; reminder lists and
            // subscriptions start unticked.
            QCOMPARE(rowTexts(panel->sectionList(u"Velmo"_s)), QStringList{u"Velmo ✓"_s});
            // An "&" shows as it is.
            QCOMPARE(rowTexts(panel->sectionList(u"My Calendars"_s)),
                     (QStringList{u"Home & Garden ✓"_s, u"Work ✓"_s}));
            // With no saved order, rows follow their titles rather than the order the store added
            // them: Errands before Groceries, Home before Work.
            QCOMPARE(rowTexts(panel->sectionList(u"Reminders"_s)), (QStringList{u"Errands"_s, u"Groceries"_s}));
            QCOMPARE(rowTexts(panel->sectionList(u"Subscribed"_s)), QStringList{u"Holidays"_s});

            // Unticking the own calendar hides its store events, not the own ones.
            const QString own = ownCalendarId(view);
            const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0), clock().timeZone());
            // An event in the store's own calendar, separate from the own event in the tables.
            m_store->addEvent({.calendarIdentifier = own, .title = u"Written by Velmo"_s, .start = noon,
                               .end = noon.addSecs(1800)});
            m_store->addEvent({.calendarIdentifier = m_work, .title = u"Standup"_s, .start = noon.addSecs(-3600),
                               .end = noon.addSecs(-1800)});
            // Entries sort by start: the Work event an hour before noon, the noon event, then the
            // own afternoon event.
            QTRY_COMPARE_WITH_TIMEOUT(entryTitles(month->dayEntries()),
                                      (QStringList{u"Standup"_s, u"Written by Velmo"_s, u"Dentist"_s}), 10000);
            month->resize(760, 640);
            QCoreApplication::processEvents(); // lays out what was just shown
            saveWidgetArtifact(&view, u"calendar_month_with_panel"_s);

            panel->sectionList(u"Velmo"_s)->item(0)->setCheckState(Qt::Unchecked);
            // The untick is saved at once; the fallback of true would hide a missing entry, so
            // false proves it was written.
            QCOMPARE(loadCalendarSelection().value(own, true), false);
            QTRY_COMPARE_WITH_TIMEOUT(entryTitles(month->dayEntries()), (QStringList{u"Standup"_s, u"Dentist"_s}),
                                      10000);
            // Ticks Groceries, the second Reminders row, so the next view can show that the choice
            // was kept.
            panel->sectionList(u"Reminders"_s)->item(1)->setCheckState(Qt::Checked);
        }

        // A new view keeps the panel and the choices.
        MacCalendarView again(state());
        showLoaded(again);
        CalendarPanel *panel = again.monthView()->panel();
        QVERIFY(panel->isVisible());
        QCOMPARE(rowTexts(panel->sectionList(u"Velmo"_s)), QStringList{u"Velmo"_s});
        QCOMPARE(rowTexts(panel->sectionList(u"Reminders"_s)), (QStringList{u"Errands"_s, u"Groceries ✓"_s}));
        // An id that no calendar has is not shown.
        QVERIFY(!again.isCalendarShown(u"gone"_s));
    }

    void aDragStoresTheMergedOrder()
    {
        MacCalendarView view(state());
        showLoaded(view);
        const QString own = ownCalendarId(view);
        // A saved order that puts Groceries before Errands, overriding the title order.
        saveCalendarOrder({own, u"work"_s, u"home"_s, u"groceries"_s, u"errands"_s, u"holidays"_s});
        view.refresh();
        CalendarPanel *panel = view.monthView()->panel();
        QCOMPARE(rowTexts(panel->sectionList(u"Reminders"_s)), (QStringList{u"Groceries"_s, u"Errands"_s}));

        // Errands dragged above Groceries.
        QList<EventKitService::CalInfo> reminders;
        for (const EventKitService::CalInfo &info : view.calendars()) {
            if (info.isReminders)
                reminders.append(info);
        }
        // Moves row 1 of the reminder section, Errands, to position 0; the other sections keep
        // their places in the merged list saved under calendar.order.v1.
        view.monthView()->reorderCalendars(reminders, {1}, 0);
        QCOMPARE(DefaultsStore::standard().value(u"calendar.order.v1"_s).toStringList(),
                 (QStringList{own, u"work"_s, u"home"_s, u"errands"_s, u"groceries"_s, u"holidays"_s}));
        QCOMPARE(rowTexts(view.monthView()->panel()->sectionList(u"Reminders"_s)),
                 (QStringList{u"Errands"_s, u"Groceries"_s}));
    }

    void aBurstOfStoreWritesReloadsOnce()
    {
        // The calendar folders the harness points the program at.
        IcsFixture folders(m_harness->calendars.path());
        // One coloured folder in the harness's calendar folders; a default-constructed service
        // then makes the state read from those folders instead of the in-memory store.
        folders.addFolder(u"work"_s, u"Work"_s, u"events"_s, u"#34C759"_s);
        state().useEventKit(EventKitService());
        MacCalendarView view(state());
        CalendarMonthView *month = view.monthView();
        // Records each completed load of the month view.
        QSignalSpy loaded(month, &CalendarMonthView::entriesLoaded);
        showLoaded(view);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        // Making the own calendar's folder was a change too: let it settle.
        if (settling()) {
            clock().advance(IcalCalendarStore::settleInterval);
            QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 10000);
        }
        // Baseline token once everything has settled, with no settle timer left pending.
        const int token = month->reloadToken();
        QVERIFY(!settling());

        for (int i = 0; i < 5; ++i) {
            folders.writeFile(u"work"_s, u"e%1.ics"_s.arg(i),
                              IcsFixture::calendar(IcsFixture::event(
                                  u"e%1"_s.arg(i), u"Meeting %1"_s.arg(i),
                                  {u"DTSTART:20260115T1%10000Z"_s.arg(i), u"DTEND:20260115T1%13000Z"_s.arg(i)})));
        }
        // The writes start the settle timer; advancing the clock by one interval fires it.
        QVERIFY(QTest::qWaitFor([this] { return settling(); }, 5000));
        clock().advance(IcalCalendarStore::settleInterval);
        // The token moves on the advance itself, by exactly one for all five writes.
        QCOMPARE(month->reloadToken(), token + 1);
        // Six entries: the five written meetings and the own event already on that day.
        QTRY_COMPARE_WITH_TIMEOUT(month->dayEntries().size(), 6, 10000);
        // Still one reload after the loads end, so the burst caused no second one.
        QCOMPARE(month->reloadToken(), token + 1);
    }
};

VELMO_TEST_CLASS(MacCalendarViewTest)
#include "mac_calendar_view_test.moc"
