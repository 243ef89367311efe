/*
 * Tests the offline demo mode. With VELMO_DEMO set to 1 and an empty BackendConfiguration, signing
 * in with the demo address gives an in-memory session whose tables are filled from fixtures. setUp
 * points every outside host variable at a recording fake server, so any request shows up in
 * m_recorder.requests(); tearDown puts the original environment back. makeState builds a fresh
 * AppState, and signIn waits first for the sign-in and then for the demo scan task. reload empties
 * the in-memory lists and fills them again through the normal loaders, so checks after it read the
 * session's copy rather than what an action left in memory.
 */
#include "closed_port.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include "app_state/rules/local_account_purge.h"
#include "app_state/state/app_state.h"
#include "app_state/tasks/ui_task.h"
#include "backend/auth/auth_client.h"
#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "foundation/settings/app_group_defaults_guard.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Every host a digest or the home weather could reach.
constexpr const char *outsideHosts[] = {
    "VELMO_FORECAST_BASE_URL",   "VELMO_ZIP_LOOKUP_BASE_URL", "VELMO_NEWS_API_BASE_URL",
    "VELMO_BBC_FEEDS_BASE_URL",  "VELMO_NPR_FEEDS_BASE_URL",  "VELMO_GUARDIAN_FEEDS_BASE_URL",
    "VELMO_SCOREBOARD_BASE_URL", "VELMO_CHART_BASE_URL",      "VELMO_CHART_ALTERNATE_BASE_URL",
    "VELMO_OPENAI_BASE_URL",     "VELMO_ANTHROPIC_BASE_URL",  "VELMO_GEMINI_BASE_URL",
    "VELMO_PERPLEXITY_BASE_URL",
};

} // namespace

// VELMO_DEMO=1 with no backend: the demonstration address signs in to a
// session held in memory whose tables are a copy filled by the demo scan.
class OfflineDemoTest : public TestCase
{
    Q_OBJECT

private:
    // Its URL replaces every outside host, so a request from any fixture path would be recorded
    // here. Most tests assert that the count stays at zero.
    FakeHttpServer m_recorder;
    // Holds each variable's value from before setUp. A null value means the variable was unset,
    // and tearDown unsets it again.
    QHash<QByteArray, QByteArray> m_saved;
    std::unique_ptr<AppState> m_state;

    void setUp() override
    {
        // Clears the cached session, the keychain and the error reporter so nothing from an
        // earlier test carries over.
        SessionCache::clear();
        KeychainStore::resetForTesting();
        ErrorReporter::resetShared();
        for (const char *name : outsideHosts) {
            m_saved.insert(name, qgetenv(name));
            qputenv(name, m_recorder.url().toString().toUtf8());
        }
        m_saved.insert("VELMO_DEMO", qgetenv("VELMO_DEMO"));
        qputenv("VELMO_DEMO", "1");
        // An empty BackendConfiguration means no backend, which demo mode requires together with
        // VELMO_DEMO=1.
        makeState(BackendConfiguration{});
    }

    void tearDown() override
    {
        // The state is destroyed before the environment is restored. processEvents then lets
        // events queued during its teardown run while the test settings still apply.
        m_state.reset();
        QCoreApplication::processEvents();
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        m_saved.clear();
    }

    void makeState(const BackendConfiguration &backend)
    {
        // Destroys the old state first, so two AppState instances never exist at once.
        m_state.reset();
        AppState::Environment environment;
        environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
        environment.backend = backend;
        m_state = std::make_unique<AppState>(environment);
    }

    void signIn(const QString &email)
    {
        // The password is arbitrary: the demo sign-in succeeds with it, as the tests below show.
        QCoro::waitFor(m_state->signIn(email, u"any password"_s));
        // The demo scan of a taken session runs as a task of its own.
        QTRY_VERIFY(!m_state->session() || !m_state->pendingItems().isEmpty());
    }

    void setRouting(RoutingMode mode)
    {
        // Loads, changes and saves the whole settings value, so any other fields already saved are
        // kept.
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = mode;
        settings.showVelmoCalendar = true;
        VelmoSettings::save(settings);
    }

    // The account's stored values (its per-account keys, the settings and
    // the widget snapshot) as the files hold them. The debug log, the error
    // queue and the once-per-machine flags are the program's, not the
    // account's.
    static QByteArray storedAccountData(const DefaultsStore &store)
    {
        const QStringList keys = perAccountDefaultsKeys()
            + QStringList{QLatin1String(settingsDefaultsKey), QLatin1String(widgetSnapshotKey)};
        QVariantMap values;
        for (const QString &key : keys) {
            // Absent keys are left out rather than stored as empty values, so a key that was
            // missing before must still be missing afterwards for the comparison to pass.
            if (store.contains(key))
                values.insert(key, store.value(key));
        }
        // Encoding to bytes lets QCOMPARE check the whole set at once.
        return DefaultsStore::encodeFile(values);
    }

    QCoro::Task<> reload()
    {
        // Clearing first ensures the counts checked afterwards come from the loaders, not from
        // values still held in memory.
        m_state->setPendingItems({});
        m_state->setVelmoTasks({});
        m_state->setCurrentVelmo(std::nullopt);
        co_await m_state->refreshPendingCount();
        co_await m_state->loadPendingItems();
        co_await m_state->loadOwnTasksAndEvents();
        co_await m_state->loadLatestDigest();
    }

private slots:
    void demoSignInServesTheFixtures()
    {
        // Set beforehand so the test can show that the demo sign-in clears it.
        m_state->setNeedsFDA(true);
        // Signing in with the address in upper case shows it is matched without regard to case.
        // The session keeps the form that was typed, as the next check shows.
        signIn(demoEmail().toUpper());

        SupabaseService &backend = m_state->supabase();
        QVERIFY(backend.holdsOfflineSession());
        QCOMPARE(m_state->session()->email, demoEmail().toUpper());
        // There is no access token because the session is held offline, not issued by a server.
        QVERIFY(!backend.currentAccessToken());
        QVERIFY(!m_state->needsFDA());
        // The fixtures provide 5 pending items, 7 tasks and 4 events.
        QCOMPARE(m_state->pendingItems().size(), 5);
        QCOMPARE(m_state->velmoTasks().size(), 7);
        QCOMPARE(m_state->velmoEvents().size(), 4);
        QVERIFY(m_state->currentVelmo()->greeting.value_or(QString()).endsWith(u", Jules"_s));
        // Home greets the name the digest does.
        QCOMPARE(m_state->userDisplayName(), u"Jules"_s);
        // Held in memory only: nothing in the session storage.
        QVERIFY(!backend.auth().storage().retrieve(backend.auth().sessionStorageKey()));

        // Loads read the same fixtures back from the copy.
        QCoro::waitFor(reload());
        QCOMPARE(m_state->pendingItems().size(), 5);
        QCOMPARE(m_state->pendingCount(), 5);
        QCOMPARE(m_state->velmoTasks().size(), 7);
        QCOMPARE(m_state->velmoEvents().size(), 4);
        QVERIFY(m_state->currentVelmo().has_value());
        QCOMPARE(m_recorder.requests().size(), 0);
    }

    void approvingToOwnListsChangesTheCopy()
    {
        // Velmo routing sends approved items to the app's own task list.
        setRouting(RoutingMode::velmo);
        signIn(demoEmail());
        PendingItem cake;
        // Finds the fixture by its title prefix. If none matches, cake stays default-constructed
        // with a null id, which the next check catches.
        for (const PendingItem &item : m_state->pendingItems()) {
            if (item.suggestedTitle.value_or(QString()).startsWith(u"Pick up the cake"_s))
                cake = item;
        }
        QVERIFY(!cake.id.isNull());
        QCoro::waitFor(m_state->approveItem(cake, Category{u"To-Do"_s}, std::nullopt));
        QVERIFY(!m_state->authMessage());
        // Approving one item moves it from pending (5 to 4) to the own tasks (7 to 8).
        QCOMPARE(m_state->pendingItems().size(), 4);
        QCOMPARE(m_state->velmoTasks().size(), 8);

        QCoro::waitFor(reload());
        QCOMPARE(m_state->pendingItems().size(), 4);
        QCOMPARE(m_state->pendingCount(), 4);
        QCOMPARE(m_state->velmoTasks().size(), 8);
        // The new task is tied to the item it came from through sourceItemId.
        QVERIFY(std::any_of(m_state->velmoTasks().cbegin(), m_state->velmoTasks().cend(), [&](const VelmoTask &task) {
            return task.sourceItemId == cake.id;
        }));
    }

    // Nothing of the demonstration is sent anywhere, so nothing fails to
    // be: no users row at sign-in, no profile row when onboarding ends.
    void onboardingStaysInTheProgram()
    {
        signIn(demoEmail());
        QCoro::waitFor(m_state->completeOnboarding());
        QVERIFY(m_state->hasOnboardedMac());
        QCoro::waitFor(m_state->saveProfile(AIFilterTier::cloudAI, FilterSensitivity::balanced));
        // Any failed write would log a line containing FAILED, so finding none shows every step
        // stayed in the program.
        const QStringList lines = debugLogLines();
        QVERIFY(std::none_of(lines.cbegin(), lines.cend(),
                             [](const QString &line) { return line.contains(u"FAILED"_s); }));
        QCOMPARE(m_recorder.requests().size(), 0);
    }

    void generationAndWeatherReachNoFeed()
    {
        signIn(demoEmail());
        m_state->setCurrentVelmo(std::nullopt);
        QCoro::waitFor(m_state->generateVelmoNow());
        QVERIFY(!m_state->velmoBusy());
        QVERIFY(m_state->currentVelmo()->greeting.value_or(QString()).endsWith(u", Jules"_s));
        // Generating a digest does not replace the offline session.
        QCOMPARE(m_state->supabase().holdsOfflineSession(), true);

        m_state->setCurrentVelmo(std::nullopt);
        QCoro::waitFor(m_state->loadLatestDigest());
        QVERIFY(m_state->currentVelmo().has_value());
        QCoro::waitFor(m_state->refreshHomeWeather());
        // The weather comes from the fixture location, again with no request recorded.
        QCOMPARE(m_state->homeWeather()->location, u"Linden Hollow, NY"_s);
        QCOMPARE(m_recorder.requests().size(), 0);
    }

    // Any web page can open velmo://generate: a link starts at most one
    // generation per cooldown, as a manual scan does.
    void generationLinksWaitForTheCooldown()
    {
        signIn(demoEmail());
        const auto generatedByLink = [this] {
            m_state->setCurrentVelmo(std::nullopt);
            QCoro::waitFor(m_state->generateVelmoFromLink());
            return m_state->currentVelmo().has_value();
        };
        QVERIFY(generatedByLink());
        // A second link right after the first is refused.
        QVERIFY(!generatedByLink());
        // The cooldown is 15 minutes, i.e. 900 seconds.
        QVERIFY(debugLogLines().last().endsWith(u"velmo://generate ignored — a link started one recently; again in 15m 0s."_s));
        // At 899 seconds the link is still refused; one more second reaches 900 and it goes
        // through.
        clock().advance(std::chrono::seconds(899));
        QVERIFY(!generatedByLink());
        clock().advance(std::chrono::seconds(1));
        QVERIFY(generatedByLink());
        // The button in the app is not a link: it is never held back.
        m_state->setCurrentVelmo(std::nullopt);
        // generateVelmoNow ignores the link cooldown.
        QCoro::waitFor(m_state->generateVelmoNow());
        QVERIFY(m_state->currentVelmo().has_value());
    }

    // Offline no server can be asked about another address: the line says
    // which one works, and nothing is tried on the wire.
    void otherAddressesAreToldTheDemonstrationOne()
    {
        signIn(u"ann@example.com"_s);
        // Only the demo address is accepted offline, so any other address leaves no session and
        // sets authMessage.
        QVERIFY(!m_state->session());
        QCOMPARE(m_state->authMessage(),
                 std::optional(u"Sign-in failed: Demo mode has no backend: only the demonstration address, "_s
                               + demoEmail() + u", signs in offline."_s));
        QVERIFY(!m_state->supabase().holdsOfflineSession());
        QCOMPARE(m_recorder.requests().size(), 0);
    }

    // What the user did with the fixtures outlives every later scan of the
    // session, and reads back from the copy the same.
    void laterScansKeepTheUsersWork()
    {
        setRouting(RoutingMode::velmo);
        signIn(demoEmail());
        // Touches four different fixtures: one approved, one dismissed, one task completed and
        // another task raised to high priority.
        const PendingItem approved = m_state->pendingItems().at(0);
        const PendingItem dismissed = m_state->pendingItems().at(1);
        QCoro::waitFor(m_state->approveItem(approved, Category{u"To-Do"_s}, std::nullopt));
        QCoro::waitFor(m_state->dismissItems({dismissed.id}));
        const VelmoTask done = m_state->velmoTasks().at(1);
        QCoro::waitFor(m_state->setOwnTaskCompleted(done));
        const VelmoTask urgent = m_state->velmoTasks().at(2);
        QCoro::waitFor(m_state->setTaskPriority(UITask::fromVelmoTask(urgent), u"high"_s, std::nullopt));
        QVERIFY(!m_state->authMessage());

        const auto check = [&] {
            QCOMPARE(m_state->pendingItems().size(), 3);
            QCOMPARE(m_state->pendingCount(), 3);
            for (const PendingItem &item : m_state->pendingItems())
                QVERIFY(item.id != approved.id && item.id != dismissed.id);
            // Seven fixtures and the approved one, less the completed one.
            QCOMPARE(m_state->velmoTasks().size(), 7);
            bool marked = false;
            for (const VelmoTask &task : m_state->velmoTasks()) {
                QVERIFY(task.id != done.id);
                marked = marked || (task.id == urgent.id && task.priority == u"high"_s);
            }
            QVERIFY(marked);
        };
        check();
        // Sixteen minutes later, one scan with each flag value must leave all of the user's work
        // as it was.
        clock().advance(std::chrono::minutes(16));
        QCoro::waitFor(m_state->scanNow(false));
        QCoro::waitFor(m_state->scanNow(true));
        check();
        // The later scans add no new items.
        QCOMPARE(m_state->lastScanFound(), std::optional(0));
        QCoro::waitFor(reload());
        check();
    }

    // Routing to a category with no list of its own lands in the own list.
    void routingToWorkMakesAnOwnTask()
    {
        setRouting(RoutingMode::velmo);
        signIn(demoEmail());
        const PendingItem item = m_state->pendingItems().first();
        // Work has no list of its own, so with velmo routing the item still becomes an own task (7
        // to 8).
        QCoro::waitFor(m_state->approveItem(item, Category{u"Work"_s}, std::nullopt));
        QVERIFY(!m_state->authMessage());
        QCOMPARE(m_state->pendingItems().size(), 4);
        QCOMPARE(m_state->velmoTasks().size(), 8);
        QCoro::waitFor(reload());
        QVERIFY(std::any_of(m_state->velmoTasks().cbegin(), m_state->velmoTasks().cend(),
                            [&](const VelmoTask &task) { return task.sourceItemId == item.id; }));
    }

    void onlyDemoOneWithoutBackendOffersIt_data()
    {
        QTest::addColumn<QByteArray>("demo");
        QTest::addColumn<bool>("backendSet");
        // None of these values is exactly "1", so with no backend the demo is not offered.
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("yes") << QByteArray("yes") << false;
        // VELMO_DEMO=1 while a backend is configured: the demo is not offered either.
        QTest::newRow("1 with a backend") << QByteArray("1") << true;
    }
    void onlyDemoOneWithoutBackendOffersIt()
    {
        QFETCH(QByteArray, demo);
        QFETCH(bool, backendSet);
        if (demo.isNull())
            qunsetenv("VELMO_DEMO");
        else
            qputenv("VELMO_DEMO", demo);
        // ClosedPort provides the backend address for the last row. Only the presence of a backend
        // matters here.
        const ClosedPort closed;
        makeState(backendSet ? BackendConfiguration{closed.url(), u"public-key"_s} : BackendConfiguration{});
        signIn(demoEmail());
        // In every row the demo address gets no session and no fixtures.
        QVERIFY(!m_state->session());
        QVERIFY(!m_state->supabase().holdsOfflineSession());
        QVERIFY(m_state->pendingItems().isEmpty());
    }

    // The demonstration shares the home with whatever real account uses it:
    // its sign-out leaves that account's stored data exactly as it was.
    void signOutKeepsTheRealAccountsStoredData()
    {
        DefaultsStore &defaults = DefaultsStore::standard();
        // Each per-account key stores a value naming itself, so any change or loss shows up in the
        // comparison.
        for (const QString &key : perAccountDefaultsKeys())
            defaults.setValue(key, QByteArray("kept by the real account: ") + key.toUtf8());
        DefaultsStore &group = *DefaultsStore::suite(QLatin1String(appGroupSuiteName));
        group.setValue(QLatin1String(widgetSnapshotKey), QByteArray("{\"reviewCount\":7}"));
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = RoutingMode::velmo;
        settings.sportsTeams = {u"Lakers"_s};
        settings.stockTickers = {u"AAPL"_s};
        settings.showSports = false;
        VelmoSettings::save(settings);
        // Synchronizing first makes the snapshots taken below reflect what is written to storage.
        defaults.synchronize();
        group.synchronize();
        const QByteArray standardBefore = storedAccountData(defaults);
        const QByteArray groupBefore = storedAccountData(group);

        signIn(demoEmail());
        // Approving an item changes the demo copy before sign-out, so the sign-out has real demo
        // changes it must not write into the stored data.
        QCoro::waitFor(m_state->approveItem(m_state->pendingItems().first(), Category{u"To-Do"_s}, std::nullopt));
        QCoro::waitFor(m_state->signOut());
        QTRY_VERIFY(!m_state->session());
        // Lets any work deferred by sign-out run before the stored data is compared.
        QCoreApplication::processEvents();

        QCOMPARE(storedAccountData(defaults), standardBefore);
        QCOMPARE(storedAccountData(group), groupBefore);
        // Sign-out also leaves no enrichments behind in memory.
        QVERIFY(m_state->enrichments().isEmpty());
    }

    void signOutLeavesNothingOfIt()
    {
        setRouting(RoutingMode::velmo);
        signIn(demoEmail());
        QCoro::waitFor(m_state->approveItem(m_state->pendingItems().first(), Category{u"To-Do"_s}, std::nullopt));
        QCoro::waitFor(m_state->signOut());
        SupabaseService &backend = m_state->supabase();
        QVERIFY(!m_state->session());
        QVERIFY(!backend.holdsOfflineSession());
        QVERIFY(!backend.currentUserID());
        QVERIFY(m_state->pendingItems().isEmpty());
        QCOMPARE(m_state->pendingCount(), 0);
        // Session storage stays empty after sign-out as well as during the session.
        QVERIFY(!backend.auth().storage().retrieve(backend.auth().sessionStorageKey()));

        // Signed out, the tables are out of reach again.
        QCoro::waitFor(m_state->loadOwnTasksAndEvents());
        // After sign-out, loading returns nothing: the demo tables can no longer be reached.
        QVERIFY(m_state->velmoTasks().isEmpty());

        // A new sign-in starts from fresh fixtures.
        signIn(demoEmail());
        QCoro::waitFor(reload());
        // A new sign-in gets the original 5 items and 7 tasks, not the changed copy from the first
        // session.
        QCOMPARE(m_state->pendingItems().size(), 5);
        QCOMPARE(m_state->velmoTasks().size(), 7);
    }
};

VELMO_TEST_CLASS(OfflineDemoTest)

} // namespace velmo::test

#include "offline_demo_test.moc"
