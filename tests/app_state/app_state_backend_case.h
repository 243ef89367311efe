/*
 * Shared fixture for state tests. setUp builds, in order, a cleared session cache and keychain, a
 * temporary data folder, the calendar fixture, the fake auth server, a table store built over it
 * and last the AppState wired to both, and tearDown destroys them in reverse. An interceptor
 * installed on the store consults m_failing on each request, so failRequests can switch failures
 * on at any point in a test. signIn completes a real sign-in on the state's service before setting
 * the session by hand.
 */
#pragma once

#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "ics_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include "app_state/state/app_state.h"
#include "backend/supabase_service.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "platform/calendar/ical_calendar_store.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velmo::test {

// A signed-in state object over the fake backend's review and own-row
// tables, the user's calendars as iCalendar folders in a temporary root, and
// a temporary data folder for the handoff file. Table requests can be made
// to fail on demand.
class AppStateBackendCase : public TestCase
{
protected:
    void setUp() override
    {
        // The session cache and keychain are reached through static calls, so they are reset
        // before each test to keep one test's sign-in from carrying into the next.
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        m_dir = std::make_unique<QTemporaryDir>();
        setAppDataDirectoryOverride(m_dir->filePath(QStringLiteral("data")));
        m_calendars = std::make_unique<IcsFixture>(m_dir->filePath(QStringLiteral("calendars")));
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(QStringLiteral("pending_items"),
                             {QStringLiteral("user_id"), QStringLiteral("source_type"), QStringLiteral("source_id")},
                             {{QStringLiteral("status"), QStringLiteral("pending")}});
        m_store->defineTable(QStringLiteral("velmo_tasks"), {}, {{QStringLiteral("completed"), false}});
        m_store->defineTable(QStringLiteral("velmo_events"));
        m_store->defineTable(QStringLiteral("review_outcomes"));
        // Returning nullopt lets the store answer normally; m_failing is read on every request, so
        // setting or clearing it takes effect from the next request.
        m_store->setInterceptor([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (m_failing && m_failing(request))
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        });
        AppState::Environment environment;
        // A path that does not exist.
        environment.messagesDatabasePath = QStringLiteral("/nonexistent/chat.db");
        environment.backend = BackendConfiguration{m_auth->url(), QStringLiteral("public-key")};
        m_state = std::make_unique<AppState>(environment);
        // Calendar access goes through a store over the fixture's folders.
        m_state->useEventKit(EventKitService(calendarStore()));
    }

    void tearDown() override
    {
        // The state goes first, before the store and auth server it was built over.
        m_state.reset();
        m_store.reset();
        m_auth.reset();
        m_calendars.reset();
        // The data folder override is cleared before the temporary directory behind it is removed.
        setAppDataDirectoryOverride(std::nullopt);
        m_dir.reset();
        // Cleared so the next test starts with every table request succeeding.
        m_failing = nullptr;
    }

    // A store over the calendars root that keeps the test clock's time.
    std::shared_ptr<CalendarStore> calendarStore() const
    {
        IcalCalendarStore::Hooks hooks;
        // now and timeZone read Clock::current at call time, so a test clock advanced later is
        // seen by the store.
        hooks.now = [] { return Clock::current().now(); };
        hooks.timeZone = [] { return Clock::current().timeZone(); };
        hooks.log = [](const QString &message) { debugLog(message); };
        return std::make_shared<IcalCalendarStore>(m_calendars->root(), std::move(hooks));
    }

    // Signs Ann in on the state's backend service and sets its session.
    QUuid signIn()
    {
        m_user = m_auth->addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        // The sign-in coroutine is awaited to completion; any exception becomes false and fails
        // the test rather than escaping.
        const bool signedIn = QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
            try {
                co_await service->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
            } catch (...) {
                co_return false;
            }
            co_return true;
        }(&m_state->supabase()));
        if (!signedIn)
            QTest::qFail("sign-in failed", __FILE__, __LINE__);
        // The session is set on the state by hand once the service has signed in.
        m_state->setSession(AppState::Session{m_user, QStringLiteral("ann@example.com")});
        return m_user;
    }

    // Table requests for which failing returns true answer 500 from now on.
    void failRequests(std::function<bool(const RecordedRequest &)> failing) { m_failing = std::move(failing); }

    static bool isTable(const RecordedRequest &request, const QString &table, const QByteArray &method)
    {
        // Matched on the path's end, so the base URL does not matter.
        return request.path.endsWith(QStringLiteral("/rest/v1/") + table) && request.method == method;
    }

    static QStringList logMessages()
    {
        QStringList messages;
        // Drops everything up to and including the first "] "; a line without it gives indexOf -1,
        // so mid(1) drops only its first character.
        for (const QString &line : debugLogLines())
            messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        return messages;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IcsFixture> m_calendars;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::function<bool(const RecordedRequest &)> m_failing;
    QUuid m_user;
};

} // namespace velmo::test
