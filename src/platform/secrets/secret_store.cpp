/*
 * Resolves the process-wide secret store: an installed store when one is set, otherwise a Secret
 * Service store built on first use and kept for the program's life.
 */
#include "platform/secrets/secret_store.h"

#include "platform/secrets/qt_keychain_secret_store.h"

#include <atomic>

namespace velmo {

namespace {

std::atomic<SecretStore *> installedStore{nullptr};

SecretStore &defaultStore()
{
    static QtKeychainSecretStore store;
    return store;
}

} // namespace

SecretStore &SecretStore::instance()
{
    // Atomic, so a store installed on one thread is seen whole by instance() on another.
    SecretStore *store = installedStore.load();
    return store ? *store : defaultStore();
}

void SecretStore::setInstance(SecretStore *store)
{
    installedStore.store(store);
}

} // namespace velmo
