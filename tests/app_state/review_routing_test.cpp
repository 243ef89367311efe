/*
 * Tests AppState's review actions against a fake store and an on-disk calendar store: approving,
 * filing to Apple apps, dismissing with undo, and marking done. queueItem writes a pending row and
 * appends the same item to the state's queue, keeping the count in step, and storedRow reads a row
 * back by id. reminders and eventsOn read the calendars through a fresh EventKitService, so they
 * see what was written to disk. setUp signs in and selects Apple-apps routing, which individual
 * tests switch. The tests also cover what stays queued when a calendar, row or status write fails,
 * and a state destroyed while a calendar worker is blocked.
 */
#include "app_state_backend_case.h"

#include "in_memory_calendar_store.h"

#include <QSemaphore>
#include <QThread>

#include "foundation/settings/velmo_settings.h"

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// The fields a test item sets; the rest are a plain pending message.
struct ItemFields
{
    // The defaults give a payment message created at 2026-01-15 11:00 UTC; the optional fields
    // left unset stay out of the row.
    QString rawContent = u"Could you pay the $40 for the inspection today"_s;
    std::optional<QString> aiSummary;
    std::optional<QString> actionType = u"payment"_s;
    std::optional<QString> suggestedTitle;
    std::optional<QString> suggestedDate;
    std::optional<QString> suggestedTime;
    std::optional<double> confidence;
    QString createdAt = u"2026-01-15T11:00:00+00:00"_s;
};

} // namespace

// Approving, filing, dismissing and undoing review items: what is created in
// the calendars and own rows, what the item's row says, and what stays in the
// queue when a step fails.
class ReviewRoutingTest : public AppStateBackendCase
{
    Q_OBJECT

private:
    // A pending row in the backend and the same item in the state's queue.
    PendingItem queueItem(const ItemFields &fields = {})
    {
        // The id and user id are written without braces, the form the backend's UUID columns hold.
        QJsonObject row{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                        {u"source_type"_s, u"imessage"_s},
                        {u"raw_content"_s, fields.rawContent},
                        {u"status"_s, u"pending"_s},
                        {u"created_at"_s, fields.createdAt}};
        // A key is added only when its optional holds a value, so unset fields are absent from the
        // row rather than null.
        const auto put = [&](const char *key, const auto &value) {
            if (value)
                row.insert(QLatin1String(key), *value);
        };
        put("ai_summary", fields.aiSummary);
        put("action_type", fields.actionType);
        put("suggested_title", fields.suggestedTitle);
        put("suggested_date", fields.suggestedDate);
        put("suggested_time", fields.suggestedTime);
        put("confidence_score", fields.confidence);
        m_store->addRows(u"pending_items"_s, {row});
        // The row is parsed back into an item, so the state's copy matches what storedRow returns;
        // the dereference relies on fromJson accepting the row.
        const PendingItem item = *PendingItem::fromJson(row);
        // The item is appended rather than replacing the queue, so successive calls build the
        // queue in call order.
        m_state->setPendingItems(m_state->pendingItems() + QList<PendingItem>{item});
        m_state->setPendingCount(int(m_state->pendingItems().size()));
        return item;
    }

    QJsonObject storedRow(const PendingItem &item) const
    {
        // Searches by UUID; a missing item yields an empty object, so value() returns Undefined
        // and contains() returns false.
        for (const QJsonObject &row : m_store->rows(u"pending_items"_s)) {
            if (QUuid::fromString(row.value(u"id"_s).toString()) == item.id)
                return row;
        }
        return {};
    }

    // Approvals read the routing mode from the saved settings, so changing it mid-test takes
    // effect on the next approval.
    static void setRouting(RoutingMode mode)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = mode;
        VelmoSettings::save(settings);
    }

    QList<EventKitService::AppleReminder> reminders() const
    {
        return QCoro::waitFor(EventKitService(calendarStore()).allIncompleteReminders(true));
    }

    QList<EventKitService::AppleCalendarEvent> eventsOn(const QDate &day) const
    {
        // Asks for events of the day starting at UTC midnight.
        return QCoro::waitFor(EventKitService(calendarStore()).eventsForDay(day.startOfDay(QTimeZone::utc()), true));
    }

    // Wraps a destination name as a Category for approveItem.
    static Category to(const QString &name) { return Category{name}; }

    void setUp() override
    {
        AppStateBackendCase::setUp();
        signIn();
        setRouting(RoutingMode::appleApps);
    }

private slots:
    void approvingToDoMakesAReminderInTheOwnList()
    {
        // The suggested title is set here to show that Apple reminders ignore it.
        const PendingItem item = queueItem({.suggestedTitle = u"Pay inspection"_s});
        QCoro::waitFor(m_state->approveItem(item, to(u"To-Do"_s), std::nullopt));

        const QList<EventKitService::AppleReminder> made = reminders();
        QCOMPARE(made.size(), 1);
        // Always the item text: the suggested title is for the own lists.
        QCOMPARE(made.first().title, item.rawContent);
        QCOMPARE(made.first().listName, u"Velmo"_s);
        const QJsonObject row = storedRow(item);
        QCOMPARE(row.value(u"status"_s).toString(), u"routed"_s);
        QCOMPARE(row.value(u"routed_to"_s).toString(), u"To-Do"_s);
        QCOMPARE(row.value(u"route_choice"_s).toString(), u"default"_s);
        QVERIFY(!row.contains(u"edited_content"_s));
        QVERIFY(m_state->pendingItems().isEmpty());
        QCOMPARE(m_state->pendingCount(), 0);
        // The Apple items were reloaded.
        QCOMPARE(m_state->appleReminders().size(), 1);
    }

    void routeChoiceFollowsTheItemsKind_data()
    {
        QTest::addColumn<std::optional<QString>>("actionType");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QJsonValue>("choice");
        // A kind with a natural destination gets "default" when it goes there and "override"
        // otherwise; info items and items with no kind get no route_choice at all.
        QTest::newRow("event to reminders") << std::optional(u"calendar_event"_s) << u"To-Do"_s << QJsonValue(u"override"_s);
        QTest::newRow("event to calendar") << std::optional(u"calendar_event"_s) << u"Calendar"_s << QJsonValue(u"default"_s);
        QTest::newRow("follow-up to calendar") << std::optional(u"follow_up"_s) << u"Calendar"_s << QJsonValue(u"override"_s);
        QTest::newRow("info") << std::optional(u"info"_s) << u"To-Do"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no kind") << std::optional<QString>() << u"Calendar"_s << QJsonValue(QJsonValue::Undefined);
    }

    void routeChoiceFollowsTheItemsKind()
    {
        QFETCH(std::optional<QString>, actionType);
        QFETCH(QString, destination);
        QFETCH(QJsonValue, choice);
        const PendingItem item = queueItem({.actionType = actionType});
        QCoro::waitFor(m_state->approveItem(item, to(destination), std::nullopt));
        QCOMPARE(storedRow(item).value(u"route_choice"_s), choice);
        QCOMPARE(storedRow(item).value(u"routed_to"_s).toString(), destination);
    }

    // A category with no list of its own lands where a to-do would: never a
    // routed item with nothing made for it.
    void otherDestinationsLandInTheDefaultList()
    {
        // Names are compared exactly: these are no "To-Do" or "Calendar".
        const QStringList names{u"Work"_s, u"to-do"_s, u"Calendar_Event"_s};
        // Each of the three names is expected to become a reminder in the Velmo list, marked
        // routed under its own name and with no route_choice.
        for (const QString &name : names) {
            const PendingItem item = queueItem({.rawContent = name + u" item"_s});
            QCoro::waitFor(m_state->approveItem(item, to(name), std::nullopt));
            QCOMPARE(storedRow(item).value(u"status"_s).toString(), u"routed"_s);
            QCOMPARE(storedRow(item).value(u"routed_to"_s).toString(), name);
            QVERIFY(!storedRow(item).contains(u"route_choice"_s));
        }
        const QList<EventKitService::AppleReminder> made = reminders();
        QCOMPARE(made.size(), 3);
        for (const EventKitService::AppleReminder &reminder : made)
            QCOMPARE(reminder.listName, u"Velmo"_s);
        QVERIFY(m_state->pendingItems().isEmpty());

        // In own-lists mode any category becomes a task: routed_to reads "Velmo: Work" and the
        // task takes the suggested title.
        setRouting(RoutingMode::velmo);
        const PendingItem own = queueItem({.suggestedTitle = u"Send the deck"_s});
        QCoro::waitFor(m_state->approveItem(own, to(u"Work"_s), std::nullopt));
        QCOMPARE(storedRow(own).value(u"routed_to"_s).toString(), u"Velmo: Work"_s);
        QCOMPARE(m_store->rows(u"velmo_tasks"_s).size(), 1);
        QCOMPARE(m_state->velmoTasks().size(), 1);
        QCOMPARE(m_state->velmoTasks().first().title, u"Send the deck"_s);

        // Ask mode asks only about the two kinds' destinations.
        setRouting(RoutingMode::ask);
        const PendingItem personal = queueItem({.rawContent = u"Book the vet"_s});
        QCoro::waitFor(m_state->approveItem(personal, to(u"Personal"_s), std::nullopt));
        QVERIFY(!m_state->askRoute());
        QCOMPARE(storedRow(personal).value(u"routed_to"_s).toString(), u"Personal"_s);
        // Personal bypasses the question and becomes a reminder; the own-lists task made no
        // reminder, so the total is the earlier three plus this one.
        QCOMPARE(reminders().size(), 4);
    }

    void anOldSuggestedDateIsDropped()
    {
        // Two items carry an old date, and one carries a date in another format with an impossible
        // time. Neither reminder may get a due date.
        const PendingItem reminderItem = queueItem({.suggestedDate = u"2026-01-07"_s, .suggestedTime = u"15:00"_s});
        const PendingItem eventItem = queueItem({.suggestedDate = u"2026-01-07"_s});
        const PendingItem foreignDate = queueItem({.suggestedDate = u"03/12/2025"_s, .suggestedTime = u"25:99"_s});
        QCoro::waitFor(m_state->approveItem(reminderItem, to(u"To-Do"_s), std::nullopt));
        QCoro::waitFor(m_state->approveItem(eventItem, to(u"Calendar"_s), std::nullopt));
        QCoro::waitFor(m_state->approveItem(foreignDate, to(u"To-Do"_s), std::nullopt));

        const QList<EventKitService::AppleReminder> made = reminders();
        QCOMPARE(made.size(), 2);
        for (const EventKitService::AppleReminder &reminder : made)
            QCOMPARE(reminder.due, std::nullopt);
        // With its old date dropped, the event is expected at 9:00 to 10:00 UTC on 16 January.
        const QList<EventKitService::AppleCalendarEvent> events = eventsOn(QDate(2026, 1, 16));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().start, QDateTime(QDate(2026, 1, 16), QTime(9, 0), QTimeZone::utc()));
        QCOMPARE(events.first().end, QDateTime(QDate(2026, 1, 16), QTime(10, 0), QTimeZone::utc()));
    }

    void aFailedCalendarWriteKeepsTheItemPending()
    {
        // The store reports reminders access as denied and refuses when asked; useEventKit swaps
        // it in for this test.
        auto denied = std::make_shared<InMemoryCalendarStore>();
        denied->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::Denied);
        denied->setAccessAnswer(false);
        m_state->useEventKit(EventKitService(denied));
        const PendingItem item = queueItem();

        QCoro::waitFor(m_state->approveItem(item, to(u"To-Do"_s), std::nullopt));

        QCOMPARE(storedRow(item).value(u"status"_s).toString(), u"pending"_s);
        QCOMPARE(m_state->pendingItems().size(), 1);
        // The failure is shown to the user with the folder hint and logged as eventkit_add_failed,
        // while the row stays pending.
        QCOMPARE(m_state->authMessage(),
                 u"Couldn't add to Reminders: Reminders access was not granted. Make the calendars folder "
                 "~/.calendars readable and writable by your user, then approve again."_s);
        QCOMPARE(logMessages().last(), u"⚠️ eventkit_add_failed: Reminders access was not granted."_s);
    }

    void velmoModeWritesAnOwnRowWithItsSource()
    {
        setRouting(RoutingMode::velmo);
        const PendingItem task = queueItem({.suggestedTitle = u"Pay inspection"_s, .suggestedDate = u"2026-01-15"_s});
        // The task takes its due_date from the suggested date. The "abc" time on the event row is
        // copied as is, even though the item's kind is payment.
        const PendingItem event = queueItem({.suggestedTime = u"abc"_s});
        QCoro::waitFor(m_state->approveItem(task, to(u"To-Do"_s), std::nullopt));
        QCoro::waitFor(m_state->approveItem(event, to(u"Calendar"_s), std::nullopt));

        const QList<QJsonObject> tasks = m_store->rows(u"velmo_tasks"_s);
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first().value(u"title"_s).toString(), u"Pay inspection"_s);
        QCOMPARE(tasks.first().value(u"due_date"_s).toString(), u"2026-01-15"_s);
        QCOMPARE(QUuid::fromString(tasks.first().value(u"source_item_id"_s).toString()), task.id);
        const QList<QJsonObject> events = m_store->rows(u"velmo_events"_s);
        QCOMPARE(events.size(), 1);
        // Copied as it stands, unread.
        QCOMPARE(events.first().value(u"start_time"_s).toString(), u"abc"_s);
        QCOMPARE(storedRow(task).value(u"routed_to"_s).toString(), u"Velmo: To-Do"_s);
        QCOMPARE(storedRow(event).value(u"routed_to"_s).toString(), u"Velmo: Calendar"_s);
        QVERIFY(!storedRow(task).contains(u"route_choice"_s));
        QVERIFY(reminders().isEmpty());
        QCOMPARE(m_state->velmoTasks().size(), 1);
        QCOMPARE(m_state->velmoEvents().size(), 1);
    }

    void aFailedOwnRowKeepsTheItemPending()
    {
        setRouting(RoutingMode::velmo);
        const PendingItem item = queueItem();
        // Makes every POST to velmo_tasks fail.
        failRequests([](const RecordedRequest &r) { return isTable(r, u"velmo_tasks"_s, "POST"); });

        QCoro::waitFor(m_state->approveItem(item, to(u"To-Do"_s), std::nullopt));

        QCOMPARE(storedRow(item).value(u"status"_s).toString(), u"pending"_s);
        // Once the own row fails, no status write is even attempted, so pending_items sees no
        // request.
        QVERIFY(m_store->requests(u"pending_items"_s).isEmpty());
        QCOMPARE(m_state->pendingItems().size(), 1);
        QVERIFY(m_state->authMessage()->startsWith(u"Couldn't add to Velmo: "_s));
        QVERIFY(logMessages().last().startsWith(u"⚠️ add_to_velmo_failed: "_s));
    }

    void signedOutOwnRoutingWritesNothing()
    {
        setRouting(RoutingMode::velmo);
        const PendingItem item = queueItem();
        // After signing out, the approval sends no request at all but still keeps the item and
        // sets the message.
        QCoro::waitFor(m_state->supabase().signOut());
        const qsizetype before = m_store->requests().size();

        QCoro::waitFor(m_state->approveItem(item, to(u"Calendar"_s), std::nullopt));

        QCOMPARE(m_store->requests().size(), before);
        QCOMPARE(m_state->pendingItems().size(), 1);
        QVERIFY(m_state->authMessage()->startsWith(u"Couldn't add to Velmo: "_s));
    }

    void askModeAsksThenTheAnswerRoutes()
    {
        setRouting(RoutingMode::ask);
        const PendingItem first = queueItem();
        const PendingItem last = queueItem({.rawContent = u"Book the vet"_s});

        // In ask mode neither approval writes anything; both items stay queued.
        QCoro::waitFor(m_state->approveSelected({first.id, last.id}, to(u"To-Do"_s)));

        QVERIFY(m_store->requests(u"pending_items"_s).isEmpty());
        QCOMPARE(m_state->pendingItems().size(), 2);
        // Each approval replaced the question: the last item's stays.
        QCOMPARE(m_state->askRoute()->item, last);
        QCOMPARE(m_state->askRoute()->category, to(u"To-Do"_s));

        // Answering true files the asked item in the own lists and removes only it, so the first
        // item stays.
        QCoro::waitFor(m_state->answerAskRoute(true));
        QCOMPARE(m_state->askRoute(), std::nullopt);
        QCOMPARE(storedRow(last).value(u"routed_to"_s).toString(), u"Velmo: To-Do"_s);
        QCOMPARE(m_state->pendingItems(), QList<PendingItem>{first});

        // No question: nothing happens.
        const qsizetype before = m_store->requests().size();
        QCoro::waitFor(m_state->answerAskRoute(false));
        QCOMPARE(m_store->requests().size(), before);
    }

    void editedTextIsWrittenOnlyWhenItDiffers()
    {
        const PendingItem same = queueItem();
        const PendingItem emptied = queueItem({.aiSummary = u"Pay the inspector"_s});
        // An edit equal to the raw content is not recorded; "Work" lands in the default reminder
        // list.
        QCoro::waitFor(m_state->approveItem(same, to(u"Work"_s), same.rawContent));
        QCoro::waitFor(m_state->approveItem(emptied, to(u"To-Do"_s), u""_s));

        QVERIFY(!storedRow(same).contains(u"edited_content"_s));
        QCOMPARE(storedRow(emptied).value(u"edited_content"_s), QJsonValue(u""_s));
        // An empty edit still stands for the item, not the summary (the
        // store names an empty title itself).
        QStringList titles;
        for (const EventKitService::AppleReminder &reminder : reminders())
            titles.append(reminder.title);
        titles.sort();
        QCOMPARE(titles, (QStringList{same.rawContent, u"Untitled"_s}));
    }

    void aRejectedStatusWriteKeepsTheItem()
    {
        const PendingItem item = queueItem();
        // While PATCHes to pending_items fail, markAlreadyDone keeps the item, writes no review
        // outcome, logs task_op_failed and sets a message.
        failRequests([](const RecordedRequest &r) { return isTable(r, u"pending_items"_s, "PATCH"); });

        QCoro::waitFor(m_state->markAlreadyDone(item));

        QCOMPARE(m_state->pendingItems().size(), 1);
        QVERIFY(m_store->rows(u"review_outcomes"_s).isEmpty());
        QVERIFY(logMessages().last().startsWith(u"⚠️ task_op_failed: "_s));
        QVERIFY(m_state->authMessage().has_value());

        // Clearing the failure lets the retry succeed: the status becomes already_done and exactly
        // one outcome row with that verdict is written.
        failRequests(nullptr);
        QCoro::waitFor(m_state->markAlreadyDone(item));
        QCOMPARE(storedRow(item).value(u"status"_s).toString(), u"already_done"_s);
        const QList<QJsonObject> outcomes = m_store->rows(u"review_outcomes"_s);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().value(u"verdict"_s).toString(), u"already_done"_s);
    }

    void draftsAreCreatedAsDrafted()
    {
        const PendingItem item = queueItem({.aiSummary = u"Pay inspector"_s});
        const QDateTime start(QDate(2026, 1, 20), QTime(14, 0), QTimeZone::utc());
        // Passing true files an event, so routed_to is Calendar. The drafted title is trimmed
        // before being compared with the summary.
        QCoro::waitFor(m_state->createInAppleApp(item, true, u"  Pay inspector \n"_s, start, u"  "_s));

        const QList<EventKitService::AppleCalendarEvent> events = eventsOn(QDate(2026, 1, 20));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().start, start);
        QCOMPARE(storedRow(item).value(u"routed_to"_s).toString(), u"Calendar"_s);
        // The trimmed title equals the summary: no edit is recorded.
        QVERIFY(!storedRow(item).contains(u"edited_content"_s));

        const PendingItem other = queueItem();
        // Passing false makes a reminder, so routed_to is To-Do. " Inspection fee " trims to
        // "Inspection fee", which differs from the raw content and is recorded as the edit.
        QCoro::waitFor(m_state->createInAppleApp(other, false, u" Inspection fee "_s, start, std::nullopt));
        QCOMPARE(storedRow(other).value(u"routed_to"_s).toString(), u"To-Do"_s);
        QCOMPARE(storedRow(other).value(u"edited_content"_s).toString(), u"Inspection fee"_s);
        // The drafted start becomes the reminder's due time.
        QCOMPARE(reminders().first().due, start);

        // No date: a reminder without a due date, an event an hour from now.
        const PendingItem undated = queueItem();
        QCoro::waitFor(m_state->createInAppleApp(undated, false, u"Call the bank"_s, std::nullopt, std::nullopt));
        const QList<EventKitService::AppleReminder> made = reminders();
        const auto bank = std::find_if(made.cbegin(), made.cend(), [](const EventKitService::AppleReminder &reminder) {
            return reminder.title == u"Call the bank"_s;
        });
        QVERIFY(bank != made.cend());
        QCOMPARE(bank->due, std::nullopt);
        const PendingItem undatedEvent = queueItem();
        QCoro::waitFor(m_state->createInAppleApp(undatedEvent, true, u"Site visit"_s, std::nullopt, std::nullopt));
        // The undated event is expected exactly one hour after the test clock's now.
        const QList<EventKitService::AppleCalendarEvent> today = eventsOn(clock().now().date());
        QCOMPARE(today.size(), 1);
        QCOMPARE(today.first().start, clock().now().addSecs(3600));
        QCOMPARE(storedRow(undatedEvent).value(u"routed_to"_s).toString(), u"Calendar"_s);
    }

    void dismissalCanBeUndoneForFiveSeconds()
    {
        // rejected's status write fails. unscored is created 30 minutes after the others and is
        // not dismissed.
        const PendingItem low = queueItem({.confidence = 0.2});
        const PendingItem rejected = queueItem();
        const PendingItem high = queueItem({.confidence = 0.9});
        const PendingItem unscored = queueItem({.createdAt = u"2026-01-15T11:30:00+00:00"_s});
        failRequests([&](const RecordedRequest &r) {
            return isTable(r, u"pending_items"_s, "PATCH")
                && r.query.queryItemValue(u"id"_s).contains(rejected.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive);
        });

        QCoro::waitFor(m_state->dismissItems({low.id, rejected.id, high.id}));
        QCOMPARE(m_state->bulkDismissed(), (QList<PendingItem>{low, high}));
        // rejected stays queued because its write failed, with a message set. Only low and high
        // are held for undo.
        QCOMPARE(m_state->pendingItems(), (QList<PendingItem>{rejected, unscored}));
        QVERIFY(m_state->authMessage().has_value());

        clock().advance(std::chrono::seconds(4));
        QCoro::waitFor(m_state->undoDismiss());
        QVERIFY(m_state->bulkDismissed().isEmpty());
        // By confidence, none counting as a half, then newer first.
        QCOMPARE(m_state->pendingItems(), (QList<PendingItem>{high, unscored, rejected, low}));
        QCOMPARE(storedRow(low).value(u"status"_s).toString(), u"pending"_s);

        failRequests(nullptr);
        QCoro::waitFor(m_state->dismissItems({low.id}));
        // Six seconds is past the undo window, so the dismissal is already final and the undo
        // below restores nothing.
        clock().advance(std::chrono::seconds(6));
        QVERIFY(m_state->bulkDismissed().isEmpty());
        QCoro::waitFor(m_state->undoDismiss());
        QCOMPARE(m_state->pendingItems().size(), 3);
        QCOMPARE(storedRow(low).value(u"status"_s).toString(), u"dismissed"_s);
    }

    // The state may go while a coroutine of it waits for the calendars'
    // worker; when the worker is done the coroutine touches nothing of it.
    void stateDestroyedMidWaitIsLeftAlone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("route") << u"route"_s;
        QTest::newRow("load") << u"load"_s;
        QTest::newRow("draft") << u"draft"_s;
    }

    void stateDestroyedMidWaitIsLeftAlone()
    {
        QFETCH(QString, operation);
        const PendingItem item = queueItem();
        // The calendars' worker stops at its first look at the time until released.
        auto entered = std::make_shared<QSemaphore>();
        // Shared pointers let the gate's copies outlive this frame. The gate blocks only off the
        // main thread: the worker signals entered, then waits on released.
        auto released = std::make_shared<QSemaphore>();
        const QThread *main = QThread::currentThread();
        const auto gate = [=] {
            if (QThread::currentThread() != main) {
                entered->release();
                released->acquire();
            }
        };
        IcalCalendarStore::Hooks hooks;
        // Both hooks pass through the gate, so whichever the worker reads first stops it.
        hooks.now = [gate] {
            gate();
            return Clock::current().now();
        };
        hooks.timeZone = [gate] {
            gate();
            return Clock::current().timeZone();
        };
        m_state->useEventKit(EventKitService(std::make_shared<IcalCalendarStore>(m_calendars->root(), hooks)));

        // Picks one of three operations that each reach the calendar worker.
        QCoro::Task<> task = operation == u"route"_s ? m_state->approveItem(item, to(u"To-Do"_s), std::nullopt)
            : operation == u"load"_s
            ? m_state->refreshAppleItems()
            : m_state->createInAppleApp(item, true, u"Inspection"_s, clock().now().addDays(1), std::nullopt);
        bool ended = false;
        // The wrapper awaits the task and sets a flag, so the test can see the task end without
        // touching the destroyed state.
        auto watch = [](QCoro::Task<> inner, bool *flag) -> QCoro::Task<> {
            co_await inner;
            *flag = true;
        }(std::move(task), &ended);
        // Waits up to five seconds for the worker to stop inside the store.
        QVERIFY(entered->tryAcquire(1, 5000));

        // The state is destroyed while the worker is held. Releasing many permits lets every later
        // gate call through at once, and QTRY waits for the coroutine to end.
        m_state.reset();
        released->release(1000);
        QTRY_VERIFY(ended);
    }

    void anUndoneItemThatALoadBroughtBackIsShownOnce()
    {
        const PendingItem item = queueItem();
        const PendingItem other = queueItem();
        QCoro::waitFor(m_state->dismissItems({item.id}));
        // A queue load lands while the "pending" write is out and already
        // finds the item pending.
        failRequests([&](const RecordedRequest &r) {
            if (isTable(r, u"pending_items"_s, "PATCH"))
                m_state->setPendingItems(QList<PendingItem>{other, item});
            return false;
        });

        QCoro::waitFor(m_state->undoDismiss());

        // The undo must not add a second copy of an item the load already brought back.
        QCOMPARE(m_state->pendingItems().count(item), 1);
        QCOMPARE(m_state->pendingItems().size(), 2);
        QCOMPARE(storedRow(item).value(u"status"_s).toString(), u"pending"_s);
    }

    void aFailedUndoWriteLeavesThatItemOut()
    {
        const PendingItem kept = queueItem();
        const PendingItem lost = queueItem();
        QCoro::waitFor(m_state->dismissItems({kept.id, lost.id}));
        // Only lost's PATCH fails, so kept is restored while lost stays out, and the count follows
        // at 1.
        failRequests([&](const RecordedRequest &r) {
            return isTable(r, u"pending_items"_s, "PATCH")
                && r.query.queryItemValue(u"id"_s).contains(lost.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive);
        });

        QCoro::waitFor(m_state->undoDismiss());

        // The backend keeps it dismissed; showing it would let the next load
        // drop it without a word.
        QCOMPARE(m_state->pendingItems(), QList<PendingItem>{kept});
        QVERIFY(logMessages().last().startsWith(u"⚠️ task_op_failed: "_s));
        QVERIFY(m_state->authMessage().has_value());
        QCOMPARE(m_state->pendingCount(), 1);
    }
};

VELMO_TEST_CLASS(ReviewRoutingTest)

} // namespace velmo::test

#include "review_routing_test.moc"
