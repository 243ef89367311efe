/*
 * Builds, for each test, a fake authentication server, a fake table store that sits on it, and a
 * SupabaseService pointed at the fake server's URL. setUp first clears the session cache and
 * starts the keychain, then defines the tables the scan writes. pending_items gets three listed
 * columns and a default status. Tests call signIn to create a user and log in. After that,
 * newLogMessages and tableRequests show what happened from then on. tearDown releases the three
 * objects in the reverse order of their construction.
 */
#pragma once

#include "backend/supabase_service.h"
#include "backend_test_support.h"
#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "foundation/time/clock.h"
#include "foundation/settings/session_cache.h"
#include "test_case.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace velmo::test {

// A service against one fake server that answers both the authentication
// calls and the tables, with the tables the scan writes defined.
class TableTestCase : public TestCase
{
public:
    // A stored pending_items row as the backend keeps it (lower-case ids,
    // timestamps with microseconds).
    static QJsonObject pendingRow(const QUuid &user, const QDateTime &createdAt,
                                  const QString &status = QStringLiteral("pending"),
                                  const QString &sourceId = QString());

protected:
    void setUp() override
    {
        // Cleared before anything is built, so a session cached by an earlier test cannot reach
        // the new service.
        SessionCache::clear();
        startKeychain(secrets(), true);
        m_auth = std::make_unique<FakeAuthServer>();
        // The store holds the auth server by reference, which is why tearDown releases the store
        // before m_auth.
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        // The object gives pending_items a default status of pending. pendingRow still writes
        // status explicitly.
        m_store->defineTable(QStringLiteral("pending_items"),
                             {QStringLiteral("user_id"), QStringLiteral("source_type"), QStringLiteral("source_id")},
                             QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
        m_store->defineTable(QStringLiteral("review_outcomes"));
        m_store->defineTable(QStringLiteral("scan_usage"));
        m_store->defineTable(QStringLiteral("scan_logs"));
        m_store->defineTable(QStringLiteral("commitments"), {QStringLiteral("user_id"), QStringLiteral("source_guid")});
        m_store->defineTable(QStringLiteral("waiting_on"), {QStringLiteral("user_id"), QStringLiteral("source_guid")});
        // The service is built last. It points at the auth server's URL, so the same fake answers
        // both authentication and table requests.
        m_service = std::make_unique<SupabaseService>(
            BackendConfiguration{m_auth->url(), QStringLiteral("public-key")});
    }

    void tearDown() override
    {
        // The service goes first because it still talks to the store and server, and the store
        // goes before m_auth because it refers to it.
        m_service.reset();
        m_store.reset();
        m_auth.reset();
    }

    // Signs a new user in and forgets the requests that took.
    QUuid signIn(const QString &email = QStringLiteral("ann@example.com"))
    {
        const QUuid id = m_auth->addUser(email, QStringLiteral("secret-pass"));
        // Both the account and the sign-in use the same password, so a failure here means the
        // service or fake misbehaved, not the test data.
        const Outcome<QUuid> outcome = await(m_service->signIn(email, QStringLiteral("secret-pass")));
        // Every later check would test a signed-out service: fail here.
        if (!outcome.value)
            QTest::qFail("sign-in failed", __FILE__, __LINE__);
        // Marking the log here hides the lines written during set-up and sign-in from
        // newLogMessages.
        m_logMark = logMessages().size();
        return id;
    }

    // The log lines written since the last sign-in.
    QStringList newLogMessages() const { return logMessages().mid(m_logMark); }

    QList<RecordedRequest> tableRequests(const QString &table) const { return m_store->requests(table); }

    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    qsizetype m_logMark = 0;
};

// Each call makes a fresh random id, so two rows built from the same arguments still differ.
// created_at and source_date both come from createdAt through the store's backend formatting.
inline QJsonObject TableTestCase::pendingRow(const QUuid &user, const QDateTime &createdAt, const QString &status,
                                             const QString &sourceId)
{
    QJsonObject row{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("user_id"), user.toString(QUuid::WithoutBraces)},
        {QStringLiteral("source_type"), QStringLiteral("imessage")},
        {QStringLiteral("raw_content"), QStringLiteral("Lunch on Friday?")},
        {QStringLiteral("status"), status},
        {QStringLiteral("created_at"), FakeTableStore::backendTimestamp(createdAt)},
        {QStringLiteral("source_date"), FakeTableStore::backendTimestamp(createdAt)},
    };
    // With no sourceId the key is left out entirely rather than stored as an empty string.
    if (!sourceId.isEmpty())
        row.insert(QStringLiteral("source_id"), sourceId);
    return row;
}

} // namespace velmo::test
