/*
 * Each test builds an AppState from an environment pointing at a fresh fake auth server, then
 * checks it through its accessors, Qt's meta-object property system, the standard defaults store
 * and, for thread context, a generated chat database fixture. The property test walks every
 * property declared by AppState itself and asserts that writing the same value is silent while a
 * new value fires only that property's notify signal, once. The tab tests pin how the mac.lastTab
 * default is read at construction and written on each assignment.
 */
#include "app_state/state/app_state.h"
#include "backend/supabase_service.h"
#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "foundation/time/clock.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The state object over the fake backend: what construction does and does not
// do, its properties and their signals, the kept tab and the thread context.
class AppStateTest : public TestCase
{
    Q_OBJECT

private:
    std::unique_ptr<FakeAuthServer> m_auth;

    void setUp() override { m_auth = std::make_unique<FakeAuthServer>(); }
    void tearDown() override { m_auth.reset(); }

    // The default messages path does not exist; the thread-context tests pass their fixture's path
    // instead.
    AppState::Environment environment(const QString &messagesPath = u"/nonexistent/chat.db"_s) const
    {
        AppState::Environment env;
        env.messagesDatabasePath = messagesPath;
        env.backend = BackendConfiguration{m_auth->url(), u"public-key"_s};
        return env;
    }

    static PendingItem itemWithSource(const std::optional<QString> &sourceId)
    {
        PendingItem item;
        item.id = QUuid::createUuid();
        item.sourceId = sourceId;
        return item;
    }

private slots:
    void constructionStartsNothing()
    {
        // Two event-loop passes give queued or zero-delay work a chance to run before checking
        // that none started.
        AppState state(environment());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        QVERIFY(m_auth->http().requests().isEmpty());
        // No direct child ClockTimer means no countdown or periodic timer was created.
        QVERIFY(state.findChildren<ClockTimer *>(Qt::FindDirectChildrenOnly).isEmpty());
        // Construction registers the state's service as the current one.
        QCOMPARE(&state.supabase(), SupabaseService::current());
        QCOMPARE(state.supabase().configuration().baseUrl, m_auth->url());
        QCOMPARE(state.environment().messagesDatabasePath, u"/nonexistent/chat.db"_s);
        QCOMPARE(state.session(), std::nullopt);
        QCOMPARE(state.powerSnapshot(), std::nullopt);
        QCOMPARE(state.selectedMainTab(), MainTab::home);
        // Reading the kept tab writes nothing back.
        QVERIFY(!DefaultsStore::standard().contains(u"mac.lastTab"_s));
    }

    void restoresTheKeptTab_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key
        QTest::addColumn<MainTab>("expected");
        QTest::newRow("calendar") << QVariant(u"calendar"_s) << MainTab::calendar;
        QTest::newRow("settings") << QVariant(u"settings"_s) << MainTab::settings;
        // Only exact lowercase tab names are honoured; capitalised, padded, empty, missing or
        // non-text values all fall back to home.
        QTest::newRow("capitalised") << QVariant(u"Review"_s) << MainTab::home;
        QTest::newRow("leading blank") << QVariant(u" tasks"_s) << MainTab::home;
        QTest::newRow("empty") << QVariant(QString()) << MainTab::home;
        QTest::newRow("absent") << QVariant() << MainTab::home;
        QTest::newRow("not text") << QVariant(qint64(2)) << MainTab::home;
    }

    void restoresTheKeptTab()
    {
        QFETCH(QVariant, stored);
        QFETCH(MainTab, expected);
        if (stored.isValid())
            DefaultsStore::standard().setValue(u"mac.lastTab"_s, stored);
        AppState state(environment());
        QCOMPARE(state.selectedMainTab(), expected);
    }

    void everyTabAssignmentIsKept()
    {
        DefaultsStore::standard().setValue(u"mac.lastTab"_s, u"review"_s);
        AppState state(environment());
        QSignalSpy changed(&state, &AppState::selectedMainTabChanged);

        // Removing the key first proves the following equal assignment writes it back rather than
        // leaving what was already stored.
        DefaultsStore::standard().remove(u"mac.lastTab"_s);
        state.setSelectedMainTab(MainTab::review); // unchanged: kept all the same
        QCOMPARE(changed.count(), 0);
        QCOMPARE(DefaultsStore::standard().value(u"mac.lastTab"_s), QVariant(u"review"_s));

        state.setSelectedMainTab(MainTab::tasks);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(DefaultsStore::standard().value(u"mac.lastTab"_s), QVariant(u"tasks"_s));
        // A second state reads back the tab the first one kept.
        AppState nextRun(environment());
        QCOMPARE(nextRun.selectedMainTab(), MainTab::tasks);
    }

    void eachPropertySignalsOnlyItsOwnChange()
    {
        PendingItem item = itemWithSource(u"guid-1"_s);
        item.confidenceScore = 0.9;
        VelmoTask task;
        task.title = u"Call the plumber"_s;
        VelmoEvent event;
        event.title = u"Dentist"_s;
        EventKitService::AppleReminder reminder;
        reminder.id = u"r1"_s;
        EventKitService::AppleCalendarEvent appleEvent;
        appleEvent.id = u"e1"_s;
        VelmoWeather weather;
        weather.summary = u"Sunny"_s;
        VelmoContent content;
        content.weather = weather;
        const QDateTime at(QDate(2026, 1, 15), QTime(9, 30), QTimeZone::utc());
        const std::optional<QString> text = u"note"_s;

        // A value unlike the initial one for every property.
        const QHash<QByteArray, QVariant> samples{
            {"session", QVariant::fromValue(std::optional(AppState::Session{QUuid::createUuid(), u"a@b.c"_s}))},
            {"authMessage", QVariant::fromValue(text)},
            {"hasOnboardedMac", true},
            {"awaitingVerification", true},
            {"resendCooldown", 30},
            {"resendMessage", QVariant::fromValue(text)},
            {"isPasswordRecovery", true},
            {"isDeletingAccount", true},
            {"pendingCount", 3},
            {"lastScanAt", QVariant::fromValue(std::optional(at))},
            {"lastSuccessfulScanAt", QVariant::fromValue(std::optional(at))},
            {"lastScanError", QVariant::fromValue(text)},
            {"isScanning", true},
            {"scanProgress", QVariant::fromValue(text)},
            {"isAuditing", true},
            {"lastScanSummary", QVariant::fromValue(text)},
            {"lastScanReviewed", QVariant::fromValue(std::optional(0))},
            {"lastScanFound", QVariant::fromValue(std::optional(2))},
            {"lastScanHadErrors", true},
            {"needsFDA", true},
            {"scanPaused", true},
            {"manualScanNote", QVariant::fromValue(text)},
            {"powerSnapshot", QVariant::fromValue(std::optional(SleepSettings{}))},
            {"currentVelmo", QVariant::fromValue(std::optional(content))},
            {"velmoBusy", true},
            {"velmoNotes", QStringList{u"one"_s}},
            {"homeWeather", QVariant::fromValue(std::optional(weather))},
            {"weatherLat", 52.5},
            {"weatherLon", -0.1},
            {"pendingItems", QVariant::fromValue(QList{item})},
            {"pendingItemsLoadFailed", true},
            {"isReloadingData", true},
            {"askRoute", QVariant::fromValue(std::optional(AskRoute{QUuid::createUuid(), item, {u"To-Do"_s}, {}}))},
            {"enriching", QVariant::fromValue(QSet{item.id})},
            {"contactNames", QVariant::fromValue(QHash<QString, QString>{{u"+15550001111"_s, u"Ann"_s}})},
            {"bulkDismissed", QVariant::fromValue(QList{item})},
            {"velmoTasks", QVariant::fromValue(QList{task})},
            {"velmoEvents", QVariant::fromValue(QList{event})},
            {"appleReminders", QVariant::fromValue(QList{reminder})},
            {"appleEvents", QVariant::fromValue(QList{appleEvent})},
            {"velmoItemsLoadFailed", true},
            {"recentlyCompleted", QVariant::fromValue(QList{CompletedTask{u"velmo:1"_s, u"Done"_s, at, true}})},
            {"completionUndoText", QVariant::fromValue(text)},
            {"taskToast", QVariant::fromValue(text)},
            {"selectedMainTab", QVariant::fromValue(MainTab::calendar)},
        };

        AppState state(environment());
        const QMetaObject *meta = state.metaObject();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        QList<QByteArray> names;
        // propertyOffset skips QObject's own properties, so only those AppState declares are
        // walked; each needs a notify signal and a sample, so a property added without a sample
        // fails here.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            QVERIFY2(property.hasNotifySignal(), property.name());
            QVERIFY2(samples.contains(property.name()), property.name());
            names.append(property.name());
            spies.push_back(std::make_unique<QSignalSpy>(&state, property.notifySignal()));
        }

        // Properties change in declaration order and spies are never reset, so after change n the
        // spies 0 to n must each have fired once and the later ones not at all; after the third
        // change the counts read 1, 1, 1, 0, and so on.
        for (qsizetype changed = 0; changed < names.size(); ++changed) {
            const QMetaProperty property = meta->property(meta->indexOfProperty(names[changed]));
            // The equal value first: no signal. Then the sample: its own signal once.
            QVERIFY2(property.write(&state, property.read(&state)), property.name());
            QVERIFY2(property.write(&state, samples.value(property.name())), property.name());
            // Reading back proves the sample was stored, not just accepted.
            QCOMPARE(property.read(&state), samples.value(property.name()));
            for (qsizetype i = 0; i < names.size(); ++i) {
                QVERIFY2(spies[i]->count() == (i <= changed ? 1 : 0),
                         (names[changed] + " changed; " + names[i] + " signalled").constData());
            }
        }
    }

    void threadContextOfNoSourceIsEmpty_data()
    {
        QTest::addColumn<std::optional<QString>>("sourceId");
        // A missing id, an empty one and one naming no message all find no chat, so the context is
        // empty even though the database holds a message.
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional(QString());
        QTest::newRow("unknown guid") << std::optional(u"no-such-guid"_s);
    }

    void threadContextOfNoSourceIsEmpty()
    {
        QFETCH(std::optional<QString>, sourceId);
        ChatDbFixture db;
        const qint64 ann = db.addHandle(u"+15550001111"_s);
        const qint64 chat = db.addChat({.guid = u"iMessage;-;+15550001111"_s, .members = {ann}});
        // The one message sits a minute in the past, so it would be in range if the item matched
        // it.
        db.addMessage({.date = clock().now().addSecs(-60), .chat = chat, .handle = ann, .text = u"hi"_s});

        AppState state(environment(db.path()));
        QCOMPARE(QCoro::waitFor(state.threadContext(itemWithSource(sourceId))), QStringList());
    }

    void threadContextReadsTheItemsChat()
    {
        ChatDbFixture db;
        const qint64 ann = db.addHandle(u"+15550001111"_s);
        const qint64 chat = db.addChat({.guid = u"iMessage;-;+15550001111"_s, .members = {ann}});
        const QDateTime start = clock().now().addSecs(-3600);
        qint64 last = 0;
        // Fifteen messages a minute apart starting an hour ago; the last one's row id is kept to
        // look up its guid.
        for (int i = 1; i <= 15; ++i) {
            last = db.addMessage({.date = start.addSecs(i * 60), .chat = chat, .handle = ann,
                                  .text = u"message %1"_s.arg(i)});
        }
        // Later than now: not part of the context.
        db.addMessage({.date = clock().now().addSecs(60), .chat = chat, .handle = ann, .text = u"future"_s});

        AppState state(environment(db.path()));
        const QStringList lines = QCoro::waitFor(state.threadContext(itemWithSource(db.messageGuid(last))));

        // The expected lines come from ChatDatabase itself, limited to 12 up to now, so
        // threadContext must return what that call does.
        QCOMPARE(lines, ChatDatabase(db.path()).fetchThreadForMessage(db.messageGuid(last), clock().now(), 12));
        const QString joined = lines.join(u'\n');
        // With 12 of 15 kept, messages 4 to 15 appear and message 3 is the newest one dropped;
        // message 1 is not checked because its text is a prefix of messages 10 to 15.
        QVERIFY(joined.contains(u"message 15"_s));
        QVERIFY(joined.contains(u"message 4"_s));
        QVERIFY(!joined.contains(u"message 3"_s));
        QVERIFY(!joined.contains(u"future"_s));
    }
};

VELMO_TEST_CLASS(AppStateTest)

} // namespace velmo::test

#include "app_state_test.moc"
