/*
 * Tests the sheet that turns a pending queue item into an Apple reminder or calendar event. The
 * ReviewSheetCase base provides the state, queued items, the in-memory calendar, the stored rows
 * and the manual clock. Each test opens a sheet with open() and works it through children found by
 * object name. It then presses Add and waits for the call to end and the sheet to close. Results
 * are checked in the created reminders and events, the raw iCalendar files, and the item's stored
 * row and pending list. tearDown waits out any running call before the sheet is destroyed.
 */
#include "screens/review/queue/mac_draft_view.h"

#include "mac/calendar/item_draft.h"
#include "screens/common/components/segmented_control.h"

#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "review_sheet_case.h"
#include "widget_artifact.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// The draft sheet over a signed-in state whose calendars are iCalendar
// folders: what it proposes, and the reminder or event it creates. The
// clock stands at 2026-01-15 12:00 UTC.
class MacDraftViewTest : public ReviewSheetCase
{
    Q_OBJECT

    std::unique_ptr<MacDraftView> m_sheet;

    // Waits for a create call still in flight so it cannot outlive the sheet, then destroys the
    // sheet before the base tears down the state the sheet was built on.
    void tearDown() override
    {
        if (m_sheet)
            QTRY_VERIFY(!m_sheet->isCallRunning());
        m_sheet.reset();
        ReviewSheetCase::tearDown();
    }

    MacDraftView &open(const PendingItem &item)
    {
        // Replacing m_sheet destroys any earlier sheet, so one test can open several items in
        // turn; the returned reference is good only until the next open.
        m_sheet = std::make_unique<MacDraftView>(state(), item);
        showSheet(m_sheet.get());
        return *m_sheet;
    }

    // Finds a child of the current sheet by type and object name; the result is null when no such
    // child exists, so these names must match the ones the sheet sets.
    template<typename T>
    T *part(const QString &name) const
    {
        return m_sheet->findChild<T *>(name);
    }
    QPushButton *addButton() const { return part<QPushButton>(u"addButton"_s); }
    QPlainTextEdit *titleField() const { return part<QPlainTextEdit>(u"titleField"_s); }

    // Both a successful and a refused add end the same way: the call finishes and the sheet
    // closes, which is all this helper requires.
    void addAndWait()
    {
        QTest::mouseClick(addButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_sheet->isCallRunning());
        QVERIFY(!m_sheet->isVisible());
    }

    // All moments here are UTC in 2026, the year of the fixture clock; the minute defaults to
    // zero.
    static QDateTime utc(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
    }

private slots:
    // Each row gives the queued item's fields and the sheet's expected kind, date and time
    // switches, and the moment it keeps even when the date is off.
    void opensWithTheDraft_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("asEvent");
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<QDateTime>("when");
        // A calendar_event with both fields opens as an event at 19:30 on 16 January.
        QTest::newRow("event") << QJsonObject{{u"action_type"_s, u"calendar_event"_s},
                                              {u"suggested_date"_s, u"2026-01-16"_s},
                                              {u"suggested_time"_s, u"19:30"_s}}
                               << true << true << true << utc(1, 16, 19, 30);
        // A payment aimed at Calendar still opens as a reminder; with no suggested date, the kept
        // moment is 09:00 on the day after the clock's 15 January.
        QTest::newRow("payment headed for Calendar")
            << QJsonObject{{u"action_type"_s, u"payment"_s}, {u"suggested_destination"_s, u"Calendar"_s}} << false << false
            << false << utc(1, 16, 9);
        // 7 January is eight days before the clock's date, so the date and its time are both
        // dropped and the sheet falls back to the same next-day 09:00.
        QTest::newRow("8 days back") << QJsonObject{{u"suggested_date"_s, u"2026-01-07"_s}, {u"suggested_time"_s, u"10:00"_s}}
                                     << false << false << false << utc(1, 16, 9);
        // 8 January, seven days back, is still taken: the date is on with no time, and the moment
        // is 09:00 on that day.
        QTest::newRow("7 days back") << QJsonObject{{u"suggested_date"_s, u"2026-01-08"_s}} << false << true << false
                                     << utc(1, 8, 9);
    }

    void opensWithTheDraft()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, asEvent);
        QFETCH(bool, hasDate);
        QFETCH(bool, hasTime);
        QFETCH(QDateTime, when);
        const PendingItem item = queueItem(row);
        MacDraftView &sheet = open(item);
        QCOMPARE(sheet.asEvent(), asEvent);
        QCOMPARE(part<SegmentedControl>(u"addAs"_s)->currentLabel(), asEvent ? u"Calendar Event"_s : u"Reminder"_s);
        QCOMPARE(sheet.addButtonText(), asEvent ? u"Add to Calendar"_s : u"Add to Reminders"_s);
        QCOMPARE(sheet.title(), draftTitle(item));
        QCOMPARE(sheet.notes(), draftNotes(item));
        QCOMPARE(sheet.hasDate(), hasDate);
        QCOMPARE(sheet.hasTime(), hasTime);
        QCOMPARE(sheet.when(), when);
        QCOMPARE(sheet.width(), 440);
        QCOMPARE(part<QWidget>(u"datePicker"_s)->isVisible(), hasDate);
        // The time picker shows only when both the date and the time are on.
        QCOMPARE(part<QWidget>(u"timePicker"_s)->isVisible(), hasDate && hasTime);

        // Turning the date on shows the moment kept all along.
        part<QCheckBox>(u"hasDate"_s)->setChecked(true);
        QCOMPARE(part<QDateEdit>(u"datePicker"_s)->date(), when.date());
        QVERIFY(part<QWidget>(u"datePicker"_s)->isVisible());
        // Turning the time on likewise loads the time of the kept moment.
        part<QCheckBox>(u"hasTime"_s)->setChecked(true);
        QCOMPARE(part<QTimeEdit>(u"timePicker"_s)->time(), when.time());
        // The kind changes only the button.
        part<SegmentedControl>(u"addAs"_s)->setCurrentIndex(asEvent ? 0 : 1);
        QCOMPARE(sheet.addButtonText(), asEvent ? u"Add to Reminders"_s : u"Add to Calendar"_s);
        QCOMPARE(sheet.title(), draftTitle(item));
        QCOMPARE(sheet.when(), when);
    }

    // A date with no time is due at 09:00 on that day, which is UTC here. A successful add marks
    // the stored row routed and removes the item from the pending list.
    void aDayWithoutATimeIsDueAtNine()
    {
        const PendingItem item = queueItem({{u"suggested_date"_s, u"2026-01-17"_s}, {u"suggested_title"_s, u"Send the lease"_s}});
        MacDraftView &sheet = open(item);
        QVERIFY(sheet.hasDate());
        QVERIFY(!sheet.hasTime());
        saveWidgetArtifact(&sheet, u"draft-sheet"_s);
        addAndWait();
        QCOMPARE(reminders().size(), 1);
        QCOMPARE(reminders().first().title, u"Send the lease"_s);
        QCOMPARE(reminders().first().due, std::optional(utc(1, 17, 9)));
        QCOMPARE(storedRow(item.id).value(u"status"_s).toString(), u"routed"_s);
        QVERIFY(!state().pendingItems().contains(item));
    }

    // The picker is edited to 16:30 and then the time is switched off; the edited time still
    // counts, and the due moment is not 09:00 or the suggested 14:00.
    void aTimeChangedWithTheTimeOffStillCounts()
    {
        const PendingItem item =
            queueItem({{u"suggested_date"_s, u"2026-01-17"_s}, {u"suggested_time"_s, u"14:00"_s}});
        MacDraftView &sheet = open(item);
        part<QTimeEdit>(u"timePicker"_s)->setTime(QTime(16, 30));
        part<QCheckBox>(u"hasTime"_s)->setChecked(false);
        QVERIFY(!part<QWidget>(u"timePicker"_s)->isVisible());
        QCOMPARE(sheet.when(), utc(1, 17, 16, 30));
        addAndWait();
        QCOMPARE(reminders().first().due, std::optional(utc(1, 17, 16, 30)));
    }

    void withoutADateNothingIsDue()
    {
        const PendingItem task = queueItem({{u"suggested_date"_s, u"2026-01-17"_s}, {u"suggested_title"_s, u"Water the plants"_s}});
        open(task);
        part<QCheckBox>(u"hasDate"_s)->setChecked(false);
        // With the date off, the time switch is hidden as well.
        QVERIFY(!part<QWidget>(u"hasTime"_s)->isVisible());
        addAndWait();
        const QStringList files = calendarFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().contains(u"BEGIN:VTODO"_s));
        QVERIFY(!files.first().contains(u"DUE"_s));

        // An event with no date still needs a start: it gets one hour after the clock's now, on
        // the clock's day, and its row records Calendar as the destination.
        const PendingItem event = queueItem({{u"action_type"_s, u"calendar_event"_s}, {u"suggested_title"_s, u"Site visit"_s}});
        open(event);
        QVERIFY(!m_sheet->hasDate());
        addAndWait();
        const QList<EventKitService::AppleCalendarEvent> events = eventsOn(QDate(2026, 1, 15));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().title, u"Site visit"_s);
        QCOMPARE(events.first().start, clock().now().addSecs(3600));
        QCOMPARE(storedRow(event.id).value(u"routed_to"_s).toString(), u"Calendar"_s);
    }

    void aSkippedTimeBecomesTheNextThatExists()
    {
        // The zone is set before the sheet opens so that picker times are read as New York local
        // time.
        clock().setTimeZone(QTimeZone("America/New_York"));
        // Clocks go forward at 02:00 that Sunday.
        const PendingItem item =
            queueItem({{u"suggested_date"_s, u"2026-03-08"_s}, {u"suggested_time"_s, u"10:00"_s}});
        MacDraftView &sheet = open(item);
        part<QTimeEdit>(u"timePicker"_s)->setTime(QTime(2, 30));
        // 02:30 does not exist that morning, so it moves to 03:00 EDT, which is UTC−4 and so 07:00
        // UTC, and the picker is rewritten to 03:00.
        QCOMPARE(sheet.when(), utc(3, 8, 7));
        QCOMPARE(part<QTimeEdit>(u"timePicker"_s)->time(), QTime(3, 0));
        // Another day keeps the time of day.
        part<QDateEdit>(u"datePicker"_s)->setDate(QDate(2026, 3, 9));
        // The next day keeps 03:00 local, which is still 07:00 UTC under EDT.
        QCOMPARE(sheet.when(), utc(3, 9, 7));
        addAndWait();
        QCOMPARE(reminders().first().due->toTimeZone(QTimeZone("America/New_York")).time(), QTime(3, 0));
    }

    // Blank means empty or only spaces and tabs; a lone line break is not blank here, so the
    // button stays enabled for it.
    void aBlankTitleCannotBeAdded_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces and tabs") << u" \t  "_s << false;
        QTest::newRow("a line break") << u"\n"_s << true;
        QTest::newRow("words") << u"  Pay rent "_s << true;
    }

    void aBlankTitleCannotBeAdded()
    {
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        // The static check must agree with the button state that the sheet shows.
        QCOMPARE(MacDraftView::isBlankTitle(title), !enabled);
        const PendingItem item = queueItem({});
        MacDraftView &sheet = open(item);
        titleField()->setPlainText(title);
        QCOMPARE(addButton()->isEnabled(), enabled);
        if (enabled)
            return;
        // Return in the title and on the date switch must not add a blank title: the sheet stays
        // open, starts no call and writes no calendar file.
        QTest::keyClick(titleField(), Qt::Key_Return);
        QTest::keyClick(part<QWidget>(u"hasDate"_s), Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.isCallRunning());
        QVERIFY(calendarFiles().isEmpty());
    }

    void returnInTheTitleAddsWhatWasTyped()
    {
        const PendingItem item = queueItem({{u"action_type"_s, u"calendar_event"_s}, {u"suggested_date"_s, u"2026-01-16"_s}});
        MacDraftView &sheet = open(item);
        // The title field holds focus on open, so typing goes there without a click.
        QCOMPARE(QApplication::focusWidget(), titleField());
        // The heights are taken before typing, so the growth checks below compare against a
        // one-line field.
        const int oneLine = titleField()->height();
        const int sheetHeight = sheet.height();
        titleField()->setPlainText(u"Dinner"_s);
        titleField()->moveCursor(QTextCursor::End);
        // Shift+Return types a line break, and the field grows with it.
        QTest::keyClick(titleField(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(titleField(), u"at Luca's "_s);
        QCOMPARE(sheet.title(), u"Dinner\nat Luca's "_s);
        QTRY_VERIFY(titleField()->height() > oneLine);
        QTRY_VERIFY(sheet.height() > sheetHeight);
        part<QPlainTextEdit>(u"notesField"_s)->clear();

        // Plain Return submits what was typed, as the Add button does.
        QTest::keyClick(titleField(), Qt::Key_Return);
        QTRY_VERIFY(!sheet.isCallRunning());
        QVERIFY(!sheet.isVisible());
        const QList<EventKitService::AppleCalendarEvent> events = eventsOn(QDate(2026, 1, 16));
        QCOMPARE(events.size(), 1);
        // The event's date with no time starts at 09:00 UTC.
        QCOMPARE(events.first().start, utc(1, 16, 9));
        // Empty notes are none; the title went as typed and is stored trimmed.
        QVERIFY(!calendarFiles().first().contains(u"DESCRIPTION"_s));
        QCOMPARE(storedRow(item.id).value(u"edited_content"_s).toString(), u"Dinner\nat Luca's"_s);
    }

    // Eighty words overflow three lines, so the label holds two line breaks and ends in an
    // ellipsis, while its tooltip keeps the whole message.
    void theMessageShowsInThreeLinesAtMost()
    {
        QString longMessage;
        for (int i = 0; i < 80; ++i)
            longMessage += u"word%1 "_s.arg(i);
        open(queueItem({{u"raw_content"_s, longMessage}}));
        auto *message = part<QLabel>(u"messageText"_s);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text().count(u'\n'), 2);
        QVERIFY(message->text().endsWith(u"…"_s));
        QCOMPARE(message->toolTip(), longMessage);

        // Opening again replaces the first sheet; a short message is shown unchanged.
        open(queueItem({{u"raw_content"_s, u"Short one"_s}}));
        QCOMPARE(part<QLabel>(u"messageText"_s)->text(), u"Short one"_s);
    }

    // Reminder access is denied and a request for it is refused. Adding still closes the sheet,
    // but the item stays pending, no status write goes out, and the state carries a "Couldn't
    // create: " message.
    void refusedAccessClosesAndKeepsTheItem()
    {
        auto store = std::make_shared<InMemoryCalendarStore>();
        store->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::Denied);
        store->setAccessAnswer(false);
        state().useEventKit(EventKitService(store));
        const PendingItem item = queueItem({});
        open(item);
        addAndWait();
        QVERIFY(state().pendingItems().contains(item));
        QVERIFY(patchesOf(item.id).isEmpty());
        QVERIFY(state().authMessage().value_or(QString()).startsWith(u"Couldn't create: "_s));
        QVERIFY(store->allReminders().isEmpty());
    }

    // Two quick clicks plus a third press made from inside the item's PATCH, after the reminder
    // exists, must still produce exactly one reminder and one status write.
    void aSecondAddWhileTheCallRunsIsIgnored()
    {
        const PendingItem item = queueItem({});
        open(item);
        bool pressed = false;
        m_harness->tables.setInterceptor([&](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            // The reminder exists; its item's status write is out.
            if (request.method == "PATCH" && !pressed) {
                pressed = true;
                addButton()->click();
            }
            // No scripted response, so the request goes on to its normal handling.
            return std::nullopt;
        });
        QTest::mouseClick(addButton(), Qt::LeftButton);
        QTest::mouseClick(addButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_sheet->isCallRunning());
        QVERIFY(pressed);
        QCOMPARE(reminders().size(), 1);
        QCOMPARE(patchesOf(item.id).size(), 1);
    }
};

VELMO_TEST_CLASS(MacDraftViewTest)
#include "mac_draft_view_test.moc"
