#pragma once

#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "test_case.h"

#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

// A signed-in user against the fake backend's pending_items and
// away_candidates tables, a temporary data folder for the traces, and
// requests to a table made to fail on demand.
class ScanBackendCase : public TestCase
{
protected:
    void setUp() override
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        ErrorReporter::resetShared();
        m_data = std::make_unique<QTemporaryDir>();
        setAppDataDirectoryOverride(m_data->path());
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(QStringLiteral("pending_items"),
                             {QStringLiteral("user_id"), QStringLiteral("source_type"), QStringLiteral("source_id")},
                             {{QStringLiteral("status"), QStringLiteral("pending")}});
        m_store->defineTable(QStringLiteral("away_candidates"), {QStringLiteral("user_id"), QStringLiteral("source_id")});
        m_store->setInterceptor([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (!m_failing.isEmpty() && request.path.endsWith(m_failing)
                && (m_failingMethod.isEmpty() || request.method == m_failingMethod))
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        });
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth->url(), QStringLiteral("public-key")});
        m_user = m_auth->addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
            try {
                co_await service->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
            } catch (...) {
                qWarning("sign-in failed");
            }
            co_return true;
        }(m_service.get()));
    }

    void tearDown() override
    {
        m_service.reset();
        m_store.reset();
        m_auth.reset();
        setAppDataDirectoryOverride(std::nullopt);
        m_data.reset();
    }

    // Requests to the table (by path end), of the method when one is given,
    // fail from now on.
    void failRequests(const QString &table, const QByteArray &method = {})
    {
        m_failing = table;
        m_failingMethod = method;
    }

    // The debug log's messages without their time stamps.
    static QStringList logMessages()
    {
        QStringList messages;
        for (const QString &line : debugLogLines())
            messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        return messages;
    }

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    QUuid m_user;
    QString m_failing;
    QByteArray m_failingMethod;
};

} // namespace velmo::test
