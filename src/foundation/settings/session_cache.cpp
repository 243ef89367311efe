/*
 * Holds the session cache in one mutex-guarded state, with a single counter that orders every
 * change. store and remove stamp the key with a new counter value, and clear stamps every key at
 * once through clearedAt. A key's generation is the later of its own stamp and clearedAt. The
 * conditional stores compare the generation the caller noted with the current one, so a read that
 * raced a change is dropped rather than cached.
 */
#include "foundation/settings/session_cache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace velmo {

namespace {

struct CacheState
{
    QMutex lock;
    QHash<QString, QByteArray> entries;
    // When each key last changed, on one counter shared by all keys.
    QHash<QString, quint64> changedAt;
    // Keys found absent, with the generation they were found at.
    QHash<QString, quint64> absentAt;
    // Starts at 0, so a key never touched before any clear has generation 0.
    quint64 counter = 0;
    quint64 clearedAt = 0;

    // For example, a key stamped 3 and a clear at 5 give 5; storing the key again at 6 gives 6.
    quint64 generationLocked(const QString &key) const { return std::max(changedAt.value(key), clearedAt); }
};

CacheState &state()
{
    static CacheState instance;
    return instance;
}

} // namespace

std::optional<QByteArray> SessionCache::lookup(const QString &fullKey)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    const auto it = cache.entries.constFind(fullKey);
    if (it == cache.entries.constEnd())
        return std::nullopt;
    return it.value();
}

quint64 SessionCache::generation(const QString &fullKey)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    return cache.generationLocked(fullKey);
}

void SessionCache::store(const QString &fullKey, const QByteArray &bytes)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    cache.entries.insert(fullKey, bytes);
    cache.changedAt.insert(fullKey, ++cache.counter);
}

bool SessionCache::storeIfUnchanged(const QString &fullKey, const QByteArray &bytes, quint64 seenGeneration)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    if (cache.generationLocked(fullKey) != seenGeneration)
        return false;
    // Caching what the store already holds is no change: the generation stays.
    cache.entries.insert(fullKey, bytes);
    return true;
}

bool SessionCache::isKnownAbsent(const QString &fullKey)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    const auto it = cache.absentAt.constFind(fullKey);
    // A mark is never erased on change; it simply stops matching once any store, remove or clear
    // raises the generation.
    return it != cache.absentAt.constEnd() && it.value() == cache.generationLocked(fullKey);
}

bool SessionCache::storeAbsentIfUnchanged(const QString &fullKey, quint64 seenGeneration)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    if (cache.generationLocked(fullKey) != seenGeneration)
        return false;
    // The mark records the generation the reader noted, which the check above has just shown to be
    // the current one.
    cache.absentAt.insert(fullKey, seenGeneration);
    return true;
}

void SessionCache::remove(const QString &fullKey)
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    cache.entries.remove(fullKey);
    // The generation rises even when the key was not cached, so a read begun before the removal
    // cannot cache its older value.
    cache.changedAt.insert(fullKey, ++cache.counter);
}

void SessionCache::clear()
{
    CacheState &cache = state();
    QMutexLocker locker(&cache.lock);
    cache.entries = {};
    cache.changedAt = {};
    cache.absentAt = {};
    // Taking a fresh counter value raises the generation of every key at once, including keys the
    // cache never held.
    cache.clearedAt = ++cache.counter;
}

} // namespace velmo
