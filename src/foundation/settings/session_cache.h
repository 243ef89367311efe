#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo {

// The process-wide in-memory copy of the backend session, keyed by the full
// storage key ("auth." + the client library's key). It lives here, below the
// backend, so that the keychain purge can empty it.
//
// Every change bumps a generation. A reader that missed the cache notes
// generation(key) before it reads the backing store and caches what it read
// with storeIfUnchanged(), which refuses when a store, remove or clear came
// in between, so an older value never overwrites a newer one. A read that
// found nothing is remembered the same way (storeAbsentIfUnchanged), so that
// while signed out the backing store is asked once, not on every read; the
// next change of the key forgets it. Thread-safe.
class SessionCache
{
public:
    static std::optional<QByteArray> lookup(const QString &fullKey);
    static quint64 generation(const QString &fullKey);
    static void store(const QString &fullKey, const QByteArray &bytes);
    static bool storeIfUnchanged(const QString &fullKey, const QByteArray &bytes, quint64 seenGeneration);
    // Whether the backing store was last found holding nothing for the key,
    // with no change since.
    static bool isKnownAbsent(const QString &fullKey);
    static bool storeAbsentIfUnchanged(const QString &fullKey, quint64 seenGeneration);
    static void remove(const QString &fullKey);
    // Forgets every key (account deletion).
    static void clear();
};

} // namespace velmo
