/*
 * Runs one message from a fixture chat through a whole scan and an approval, once for each routing
 * mode. setUp defines the tables and the my_sender_bars function the scan needs, then builds a
 * direct chat holding one payment request from 90 minutes ago. It also sets up a contact resolver
 * over a fake store, saves smart-filter settings with the premium preview off and signs in.
 * scanAndLoadQueue runs the scanner and loads the pending rows and count into the state. After
 * approval to To-Do, the test expects a Velmo-list reminder for Apple and ask modes and a
 * velmo_tasks row for the own-lists mode.
 */
#include "app_state_backend_case.h"

#include "chat_db_fixture.h"
#include "fake_contact_store.h"

#include "backend/error_reporter.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "scanner/scanner_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

// Registers RoutingMode as a metatype so it can be used as a QTest data column.
Q_DECLARE_METATYPE(velmo::RoutingMode)

namespace velmo::test {

// One message from a fixture chat through a whole scan into the review queue
// and out of it by approval, for each routing mode.
class ReviewCycleTest : public AppStateBackendCase
{
    Q_OBJECT

private:
    void setUp() override
    {
        AppStateBackendCase::setUp();
        ErrorReporter::resetShared();
        m_store->defineTable(u"away_candidates"_s, {u"user_id"_s, u"source_id"_s});
        m_store->defineTable(u"scan_logs"_s);
        m_store->defineTable(u"scan_usage"_s);
        // The function ignores its arguments and always answers an empty array.
        m_store->defineFunction(u"my_sender_bars"_s, [](const QUuid &, const QJsonObject &) { return QJsonArray(); });
        m_chats = std::make_unique<ChatDbFixture>();
        const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
        const qint64 chat = m_chats->addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {sam}});
        // 5400 seconds puts the message an hour and a half before the test clock's now.
        m_chats->addMessage({.date = clock().now().addSecs(-5400), .chat = chat, .handle = sam,
                             .text = u"Could you pay the $40 for the inspection today"_s});
        // Owns the resolver for the test; the scanner only borrows it through services.contacts.
        m_contacts = std::make_unique<ContactResolver>(std::make_shared<FakeContactStore>());
        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::smartFilter;
        settings.premiumPreviewEnabled = false;
        VelmoSettings::save(settings);
        signIn();
    }

    void tearDown() override
    {
        // The resolver and chat fixture go before the base teardown, the reverse of the order
        // setUp builds them in.
        m_contacts.reset();
        m_chats.reset();
        AppStateBackendCase::tearDown();
    }

    // The scan and the queue reload the state will run itself once its scan
    // orchestration lands: the scanner over the fixture chat, then the
    // pending rows and count read into the state.
    void scanAndLoadQueue()
    {
        ScanFinishServices services;
        services.contacts = m_contacts.get();
        // Supplies an empty list of reminder titles to the scan.
        services.reminderTitles = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        ScannerService scanner(ChatDatabase(m_chats->path()), services);
        QCoro::waitFor(scanner.scan(&m_state->supabase(), u"Ann"_s, true, {}));
        QCoro::waitFor([](AppState *state) -> QCoro::Task<> {
            // Loads up to 50 pending items and the backend's pending count into the state, the way
            // the queue reload would.
            state->setPendingItems(co_await state->supabase().fetchPendingItems(50));
            state->setPendingCount(int(co_await state->supabase().pendingCount()));
        }(m_state.get()));
    }

    QList<EventKitService::AppleReminder> reminders() const
    {
        return QCoro::waitFor(EventKitService(calendarStore()).allIncompleteReminders(true));
    }

    std::unique_ptr<ChatDbFixture> m_chats;
    std::unique_ptr<ContactResolver> m_contacts;

private slots:
    void aScannedMessageIsApprovedIntoItsPlace_data()
    {
        QTest::addColumn<RoutingMode>("mode");
        QTest::newRow("apple apps") << RoutingMode::appleApps;
        QTest::newRow("own lists") << RoutingMode::velmo;
        QTest::newRow("ask") << RoutingMode::ask;
    }

    void aScannedMessageIsApprovedIntoItsPlace()
    {
        QFETCH(RoutingMode, mode);
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = mode;
        VelmoSettings::save(settings);

        // Routing mode is saved before the scan, so the approval below reads it from settings.
        scanAndLoadQueue();
        QCOMPARE(m_state->pendingItems().size(), 1);
        QCOMPARE(m_state->pendingCount(), 1);
        const PendingItem item = m_state->pendingItems().first();
        // The reminder title is expected to be the AI summary when there is one, and the raw
        // content otherwise.
        const QString itemText = item.aiSummary.value_or(item.rawContent);

        QCoro::waitFor(m_state->approveItem(item, Category{u"To-Do"_s}, std::nullopt));
        if (mode == RoutingMode::ask) {
            // Only the question: nothing written, the item still queued.
            QCOMPARE(m_state->askRoute()->item, item);
            QCOMPARE(m_store->rows(u"pending_items"_s).first().value(u"status"_s).toString(), u"pending"_s);
            QCOMPARE(m_state->pendingItems().size(), 1);
            // Answering false sends the asked item to the Apple apps, so the ask row joins the
            // else branch below.
            QCoro::waitFor(m_state->answerAskRoute(false));
        }

        const QJsonObject row = m_store->rows(u"pending_items"_s).first();
        QCOMPARE(row.value(u"status"_s).toString(), u"routed"_s);
        // Own-lists routing prefixes routed_to with "Velmo: " and links the task row to the item
        // through source_item_id, with no reminder made.
        if (mode == RoutingMode::velmo) {
            QCOMPARE(row.value(u"routed_to"_s).toString(), u"Velmo: To-Do"_s);
            const QList<QJsonObject> tasks = m_store->rows(u"velmo_tasks"_s);
            QCOMPARE(tasks.size(), 1);
            QCOMPARE(QUuid::fromString(tasks.first().value(u"source_item_id"_s).toString()), item.id);
            QVERIFY(reminders().isEmpty());
        } else {
            // In Apple mode, and ask mode answered false, To-Do matches a payment's default
            // destination, so the route choice is "default".
            QCOMPARE(row.value(u"routed_to"_s).toString(), u"To-Do"_s);
            QCOMPARE(row.value(u"route_choice"_s).toString(), u"default"_s);
            const QList<EventKitService::AppleReminder> made = reminders();
            QCOMPARE(made.size(), 1);
            QCOMPARE(made.first().title, itemText);
            QCOMPARE(made.first().listName, u"Velmo"_s);
            QVERIFY(m_store->rows(u"velmo_tasks"_s).isEmpty());
        }
        // In every mode the approved item leaves both the state's queue and its count.
        QVERIFY(m_state->pendingItems().isEmpty());
        QCOMPARE(m_state->pendingCount(), 0);
    }
};

VELMO_TEST_CLASS(ReviewCycleTest)

} // namespace velmo::test

#include "review_cycle_test.moc"
