/*
 * In-memory keychain for tests, with items, scripted statuses and a hold flag kept for each
 * Keychain side under one mutex. Every operation first goes through enter, which records the call
 * and its thread, blocks while that side is held, and returns any scripted status. For lookup, a
 * scripted Success still reads the stored item. For add, remove and removeService, any scripted
 * status, Success included, is returned without touching the items. put and item reach the items
 * directly.
 */
#include "fake_secret_store.h"

#include <QMutexLocker>

namespace velmo::test {

std::optional<qint32> FakeSecretStore::enter(const Call &call)
{
    QMutexLocker locker(&m_mutex);
    m_calls.append(call);
    // The thread is stamped here, so callers need not fill it in.
    m_calls.last().thread = QThread::currentThread();
    if (side(call.keychain).held) {
        // The count lets a test see that a caller is really blocked before it releases.
        ++m_heldCalls;
        // Rechecked in a loop because a wait can wake spuriously, and wakeAll also wakes callers
        // on the other side, which must keep waiting.
        while (side(call.keychain).held)
            m_released.wait(&m_mutex);
        --m_heldCalls;
    }
    const auto &scripts = side(call.keychain).scripts;
    const auto it = scripts.constFind(static_cast<int>(call.operation));
    if (it != scripts.constEnd())
        return it.value();
    return std::nullopt;
}

SecretLookup FakeSecretStore::lookup(const QString &service, const QString &account, Keychain keychain)
{
    if (const std::optional<qint32> status = enter({Operation::Lookup, keychain, service, account, {}, {}})) {
        if (*status != SecretStatus::Success)
            return {*status, std::nullopt};
    }
    // The lock is taken again after enter releases it, so a put from another thread may land
    // between the script check and this read.
    QMutexLocker locker(&m_mutex);
    const auto &items = side(keychain).items;
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return {SecretStatus::ItemNotFound, std::nullopt};
    return {SecretStatus::Success, it.value()};
}

qint32 FakeSecretStore::add(const QString &service, const QString &account, const QByteArray &data,
                            SecretAccessibility accessibility, Keychain keychain)
{
    if (const std::optional<qint32> status = enter({Operation::Add, keychain, service, account, data, accessibility}))
        return *status;
    QMutexLocker locker(&m_mutex);
    auto &items = side(keychain).items;
    // An existing item under the same service and account is kept, and the new data is dropped.
    if (items.contains({service, account}))
        return -25299; // duplicate item
    items.insert({service, account}, data);
    return SecretStatus::Success;
}

qint32 FakeSecretStore::remove(const QString &service, const QString &account, Keychain keychain)
{
    if (const std::optional<qint32> status = enter({Operation::Remove, keychain, service, account, {}, {}}))
        return *status;
    QMutexLocker locker(&m_mutex);
    return side(keychain).items.remove({service, account}) ? SecretStatus::Success : SecretStatus::ItemNotFound;
}

qint32 FakeSecretStore::removeService(const QString &service, Keychain keychain)
{
    if (const std::optional<qint32> status = enter({Operation::RemoveService, keychain, service, {}, {}, {}}))
        return *status;
    QMutexLocker locker(&m_mutex);
    // Removes every account of the service on this side only; if none existed, the result is
    // ItemNotFound.
    const qsizetype removed =
        side(keychain).items.removeIf([&service](const auto &entry) { return entry.key().first == service; });
    return removed > 0 ? SecretStatus::Success : SecretStatus::ItemNotFound;
}

void FakeSecretStore::put(Keychain keychain, const QString &service, const QString &account, const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    // Bypasses enter, so it is never recorded, held or scripted, and it overwrites an existing
    // item.
    side(keychain).items.insert({service, account}, data);
}

std::optional<QByteArray> FakeSecretStore::item(Keychain keychain, const QString &service,
                                                const QString &account) const
{
    QMutexLocker locker(&m_mutex);
    const auto &items = side(keychain).items;
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return std::nullopt;
    return it.value();
}

qsizetype FakeSecretStore::itemCount(Keychain keychain) const
{
    QMutexLocker locker(&m_mutex);
    return side(keychain).items.size();
}

void FakeSecretStore::scriptStatus(Operation operation, Keychain keychain, qint32 status)
{
    QMutexLocker locker(&m_mutex);
    side(keychain).scripts.insert(static_cast<int>(operation), status);
}

void FakeSecretStore::clearScripts()
{
    QMutexLocker locker(&m_mutex);
    // Clears the scripts of both sides but leaves items, holds and the call log.
    m_dataProtection.scripts.clear();
    m_legacy.scripts.clear();
}

void FakeSecretStore::hold(Keychain keychain)
{
    QMutexLocker locker(&m_mutex);
    side(keychain).held = true;
}

void FakeSecretStore::release(Keychain keychain)
{
    QMutexLocker locker(&m_mutex);
    side(keychain).held = false;
    // Wakes waiters on both sides; those whose side is still held go back to waiting in enter.
    m_released.wakeAll();
}

int FakeSecretStore::heldCalls() const
{
    QMutexLocker locker(&m_mutex);
    return m_heldCalls;
}

QList<FakeSecretStore::Call> FakeSecretStore::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

void FakeSecretStore::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
}

} // namespace velmo::test
