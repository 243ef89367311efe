/*
 * Test fixture that builds a backend service over a fake authentication server and a fake table
 * store holding the commitments and waiting_on tables. It also has helpers that read and write raw
 * bytes in the standard defaults store. Construction clears the session cache and resets the
 * keychain, so each test starts signed out, and signIn() must run before anything that needs a
 * user.
 */
#pragma once

#include "backend/supabase_service.h"
#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "platform/defaults_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QCoroTask>

#include <memory>

namespace velmo::test {

// A backend service against fake authentication and tables with the two
// mirrored ledger tables, signed out until signIn().
struct LedgerBackend
{
    LedgerBackend()
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        store.defineTable(QStringLiteral("commitments"), {QStringLiteral("user_id"), QStringLiteral("source_guid")});
        store.defineTable(QStringLiteral("waiting_on"), {QStringLiteral("user_id"), QStringLiteral("source_guid")});
    }

    QUuid signIn()
    {
        const QUuid id = auth.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        // Blocks until the sign-in coroutine finishes. A thrown failure is only logged, so the id
        // is returned even when the service stayed signed out.
        QCoro::waitFor([](SupabaseService *signingIn) -> QCoro::Task<bool> {
            try {
                co_await signingIn->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
            } catch (...) {
                qWarning("sign-in failed");
            }
            co_return true;
        }(service.get()));
        return id;
    }

    FakeAuthServer auth;
    // Declared after auth because its initializer uses it, and members are built in declaration
    // order.
    FakeTableStore store{auth};
    std::unique_ptr<SupabaseService> service =
        std::make_unique<SupabaseService>(BackendConfiguration{auth.url(), QStringLiteral("public-key")});
};

// The stored bytes of a defaults key as a JSON document.
inline QJsonDocument storedJson(const char *key)
{
    // A missing key, or bytes that are not JSON, give a null document.
    return QJsonDocument::fromJson(DefaultsStore::standard().value(QLatin1String(key)).toByteArray());
}

inline void storeBytes(const char *key, const QByteArray &bytes)
{
    DefaultsStore::standard().setValue(QLatin1String(key), bytes);
}

} // namespace velmo::test
