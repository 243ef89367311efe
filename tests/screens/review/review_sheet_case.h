/*
 * Gives each review sheet test a fresh harness. setUp installs the app style once per process,
 * builds the AppStateHarness and defines the review_outcomes table. It then points the event
 * service at iCalendar folders and sets the routing mode to appleApps. Helpers seed pending_items
 * rows and the in-memory queue together, and read back stored rows, PATCH bodies, reminders,
 * events and raw calendar files. tearDown drops the harness, so nothing taken from state() may
 * outlive a test.
 */
#pragma once

#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "platform/calendar/ical_calendar_store.h"
#include "screens/common/style/velmo_style.h"

#include "app_state_harness.h"
#include "test_case.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QTest>

namespace velmo::test {

// A signed-in state over local stand-ins (backend tables, calendar folders)
// for the review sheets' tests, with helpers to queue items and read back
// what reached the backend and the calendars.
class ReviewSheetCase : public TestCase
{
    Q_OBJECT

protected:
    // Built in setUp and destroyed in tearDown; every helper dereferences it, so the helpers only
    // work between those two calls.
    std::unique_ptr<AppStateHarness> m_harness;

    AppState &state() { return *m_harness->state; }

    void setUp() override
    {
        // A function-local static makes sure the style goes onto the single QApplication once per
        // process, not once per test.
        static bool styled = false;
        if (!styled) {
            VelmoStyle::install(qApp);
            styled = true;
        }
        m_harness = std::make_unique<AppStateHarness>();
        m_harness->tables.defineTable(u"review_outcomes"_s);
        useCalendarFolders();
        setRoutingMode(RoutingMode::appleApps);
    }

    void tearDown() override { m_harness.reset(); }

    // The calendars as iCalendar folders, read at the test's clock.
    void useCalendarFolders()
    {
        // The lambdas read Clock::current only when they are called, so a test that moves its
        // clock sees the calendar store's "now" and zone move with it.
        IcalCalendarStore::Hooks hooks;
        hooks.now = [] { return Clock::current().now(); };
        hooks.timeZone = [] { return Clock::current().timeZone(); };
        state().useEventKit(EventKitService(std::make_shared<IcalCalendarStore>(m_harness->calendars.path(), hooks)));
    }

    // Loads, changes and saves the stored settings, so the change affects anything that loads
    // settings later, not just this harness.
    static void setRoutingMode(RoutingMode mode)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = mode;
        VelmoSettings::save(settings);
    }

    // Stores the row and puts its item in the queue.
    PendingItem queueItem(QJsonObject row)
    {
        // id, user_id and status are always overwritten, so each queued row is new, owned by the
        // harness user and pending. The other fields get defaults only when the caller left them
        // out.
        row.insert(u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert(u"user_id"_s, m_harness->user.toString(QUuid::WithoutBraces));
        row.insert(u"status"_s, u"pending"_s);
        if (!row.contains(u"source_type"_s))
            row.insert(u"source_type"_s, u"imessage"_s);
        if (!row.contains(u"raw_content"_s))
            row.insert(u"raw_content"_s, u"Can you send me the lease before Friday?"_s);
        if (!row.contains(u"created_at"_s))
            row.insert(u"created_at"_s, u"2026-01-15T11:00:00+00:00"_s);
        m_harness->tables.addRows(u"pending_items"_s, {row});
        // Dereferenced without a check, so the row must parse as a PendingItem.
        const PendingItem item = *PendingItem::fromJson(row);
        // Appends to a copy and sets it back, so the state sees one queue change that holds every
        // earlier item plus this one.
        QList<PendingItem> queue = state().pendingItems();
        queue.append(item);
        state().setPendingItems(queue);
        return item;
    }

    QJsonObject storedRow(const QUuid &id) const
    {
        for (const QJsonObject &row : m_harness->tables.rows(u"pending_items"_s)) {
            if (QUuid::fromString(row.value(u"id"_s).toString()) == id)
                return row;
        }
        // An empty object means no stored row has that id.
        return {};
    }

    // The bodies of the item's PATCH requests.
    QList<QJsonObject> patchesOf(const QUuid &id) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_harness->tables.requests(u"pending_items"_s)) {
            // Uses contains rather than equality, case-insensitively, so a query value that wraps
            // the braceless id or lists several ids still counts as this item's request.
            if (request.method == "PATCH"
                && request.query.queryItemValue(u"id"_s).contains(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive))
                bodies.append(request.json().object());
        }
        return bodies;
    }

    QList<EventKitService::AppleReminder> reminders()
    {
        // QCoro::waitFor blocks this call while running an event loop until the store answers.
        return QCoro::waitFor(state().eventKit().allIncompleteReminders(true));
    }

    QList<EventKitService::AppleCalendarEvent> eventsOn(const QDate &day)
    {
        const QTimeZone zone = Clock::current().timeZone();
        // The day starts at midnight in the test clock's zone, not the system zone.
        return QCoro::waitFor(state().eventKit().eventsForDay(day.startOfDay(zone), true));
    }

    // Every calendar file's text, as written.
    QStringList calendarFiles() const
    {
        QStringList texts;
        // Walks subfolders too and collects every .ics file found; files that fail to open are
        // skipped silently.
        QDirIterator files(m_harness->calendars.path(), {u"*.ics"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                texts.append(QString::fromUtf8(file.readAll()));
        }
        return texts;
    }

    // Shows the sheet as a person would meet it.
    static void showSheet(QDialog *sheet)
    {
        sheet->show();
        // The sheet must be exposed and then active, so key presses reach it. A QVERIFY failure
        // here returns only from this helper, so the calling test keeps running after it.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
    }
};

} // namespace velmo::test
