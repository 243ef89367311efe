/*
 * Hands out the SecretStore that every caller uses. It is the store installed through setInstance,
 * held in an atomic pointer, or else a built-in store that answers every call with NotAvailable.
 * Until a store is installed, every lookup and change reports NotAvailable.
 */
#include "platform/secret_store.h"

#include <atomic>

namespace velmo {

namespace {

// Answers every call as "no secret service", which callers already treat as
// an unusable keychain.
class UnavailableSecretStore final : public SecretStore
{
public:
    SecretLookup lookup(const QString &, const QString &, Keychain) override
    {
        return {SecretStatus::NotAvailable, std::nullopt};
    }
    qint32 add(const QString &, const QString &, const QByteArray &, SecretAccessibility, Keychain) override
    {
        return SecretStatus::NotAvailable;
    }
    qint32 remove(const QString &, const QString &, Keychain) override { return SecretStatus::NotAvailable; }
    qint32 removeService(const QString &, Keychain) override { return SecretStatus::NotAvailable; }
};

std::atomic<SecretStore *> installedStore{nullptr};

SecretStore &defaultStore()
{
    // Made on first use; a function-local static is initialised once even when threads race to it.
    static UnavailableSecretStore store;
    return store;
}

} // namespace

SecretStore &SecretStore::instance()
{
    SecretStore *store = installedStore.load();
    return store ? *store : defaultStore();
}

void SecretStore::setInstance(SecretStore *store)
{
    installedStore.store(store);
}

} // namespace velmo
