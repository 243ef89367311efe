/*
 * Maps every client key to an "auth." account and routes it through three backend functions plus
 * the session cache. Writes go to the backend, then the cache, then the provenance record. Reads
 * try the cache and its known-absent mark before asking the backend, and removals clear both the
 * backend and the cache.
 */
#include "backend/auth/velmo_auth_storage.h"

#include "backend/auth/auth_token_provenance.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"

#include <atomic>

namespace velmo {

namespace {

// Without a usable keychain the session must not land in a plain file; it
// lives in the session cache for this run only.
void noteMemoryOnly()
{
    // The exchange lets only the first caller, on any thread, write the warning.
    static std::atomic_bool logged{false};
    if (!logged.exchange(true)) {
        debugLog(QStringLiteral("⚠️ auth storage: no usable keychain — the session is kept in memory for this run "
                                "only and won't survive a restart"));
    }
}

} // namespace

VelmoAuthStorage VelmoAuthStorage::makeDefault()
{
    VelmoAuthStorage storage;
    storage.backendRead = [](const QString &account) {
        // A probe without an answer yields a failed read, which retrieve does not cache, so the
        // next read asks again; a probe that answered false yields a plain miss.
        const std::optional<bool> usable = KeychainStore::dataProtectionState();
        if (!usable)
            return KeychainStore::ReadOutcome::failed(SecretStatus::TimedOut);
        if (!*usable)
            return KeychainStore::ReadOutcome::absent();
        return KeychainStore::lookup(account);
    };
    storage.backendWrite = [](const QString &account, const QByteArray &bytes) {
        if (KeychainStore::useDataProtection())
            KeychainStore::set(bytes, account);
        else
            noteMemoryOnly();
    };
    storage.backendDelete = [](const QString &account) {
        if (KeychainStore::useDataProtection())
            KeychainStore::remove(account);
    };
    return storage;
}

void VelmoAuthStorage::store(const QString &key, const QByteArray &value) const
{
    const QString full = account(key);
    backendWrite(full, value);
    SessionCache::store(full, value);
    AuthTokenProvenance::recordWrite(full, value);
}

std::optional<QByteArray> VelmoAuthStorage::retrieve(const QString &key) const
{
    const QString full = account(key);
    if (std::optional<QByteArray> cached = SessionCache::lookup(full))
        return cached;
    if (SessionCache::isKnownAbsent(full))
        return std::nullopt;
    // A store that lands while we read wins: the cache refuses our older copy
    // or miss.
    const quint64 seen = SessionCache::generation(full);
    const KeychainStore::ReadOutcome outcome = backendRead(full);
    switch (outcome.kind) {
    case KeychainStore::ReadOutcome::Kind::found:
        SessionCache::storeIfUnchanged(full, outcome.bytes, seen);
        return outcome.bytes;
    case KeychainStore::ReadOutcome::Kind::absent:
        SessionCache::storeAbsentIfUnchanged(full, seen);
        return std::nullopt;
    // A failed read leaves the cache untouched and reports nothing stored, so the next call tries
    // the backend again.
    case KeychainStore::ReadOutcome::Kind::failed:
        break;
    }
    return std::nullopt;
}

void VelmoAuthStorage::remove(const QString &key) const
{
    const QString full = account(key);
    backendDelete(full);
    SessionCache::remove(full);
}

} // namespace velmo
