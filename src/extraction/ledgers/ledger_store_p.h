#pragma once

#include "platform/defaults_store.h"
#include "records/own_storage.h"
#include "records/compact_record_json.h"
#include "records/record_json.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

// The stored form every sent-message ledger shares: one JSON array under a
// user-defaults key, field names as keys, dates as seconds since 2001,
// newest createdAt first, at most 300 entries. Callers load, change and save
// within one synchronous stretch on the main thread, never across an await,
// so two changes cannot interleave.
namespace velmo::ledger_store {

inline constexpr qsizetype capacity = 300;

// The last bytes read or written under each key with their decoded list.
// Reply marking reads the waiting-on ledger once per inbound unit; equal
// bytes decode to the same list, so only changed bytes are decoded again.
template<typename T>
class DecodedCache
{
public:
    static DecodedCache &instance()
    {
        static DecodedCache cache;
        return cache;
    }

    std::optional<QList<T>> find(const QString &key, const QByteArray &bytes) const
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend() || !sameBytes(it->bytes, bytes))
            return std::nullopt;
        return it->list;
    }

    void remember(const QString &key, const QByteArray &bytes, const QList<T> &list)
    {
        const QMutexLocker lock(&m_mutex);
        m_entries.insert(key, Entry{bytes, list});
    }

private:
    struct Entry
    {
        QByteArray bytes;
        QList<T> list;
    };

    static bool sameBytes(const QByteArray &a, const QByteArray &b)
    {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    }

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

// The compact JSON of each entry last stored under each key. A scan stores
// the waiting-on ledger after every page that changes it, while most entries
// stay as they were: an entry equal to the one stored before under its id
// reuses its bytes instead of being encoded again. Looked up by id, so only
// an entry's id is hashed, not all its text.
template<JsonRecord T>
class EncodedCache
{
public:
    static EncodedCache &instance()
    {
        static EncodedCache cache;
        return cache;
    }

    // The bytes QJsonDocument gives encodeRecordList's array, or none when
    // an entry cannot be encoded. The known entries are updated in place:
    // a store changes a few of them, and rebuilding the table each time
    // would copy every entry. An entry new to the cache is given storage of
    // its own, in the list too: the cache keeps it for the program's run.
    std::optional<QByteArray> encode(const QString &key, QList<T> &entries)
    {
        const QMutexLocker lock(&m_mutex);
        Known &known = m_entries[key];
        const quint64 pass = ++known.passes;
        QList<QByteArray> elements;
        elements.reserve(entries.size());
        qsizetype size = 2 + entries.size();
        // Known entries this pass met; fewer than the list when an id repeats.
        qsizetype met = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            auto it = known.byId.find(entries.at(i).id);
            if (it == known.byId.end() || !(it->entry == entries.at(i))) {
                T owned = withOwnStorage(entries.at(i));
                std::optional<QByteArray> encoded = encodeRecordCompact(owned, DateCoding::referenceSeconds);
                if (!encoded)
                    return std::nullopt;
                entries[i] = owned;
                it = known.byId.insert(owned.id, Encoded{std::move(owned), *std::move(encoded)});
            }
            if (it->pass != pass) {
                it->pass = pass;
                ++met;
            }
            size += it->bytes.size();
            elements.append(it->bytes);
        }
        // Entries no longer in the list are forgotten.
        if (known.byId.size() > met)
            known.byId.removeIf([pass](const auto &item) { return item.value().pass != pass; });
        // The bytes of the store before the last, when nothing holds them
        // any longer, are written over: a list stored page after page would
        // otherwise take fresh memory, and its page faults, each time.
        QByteArray bytes = std::exchange(known.older, std::exchange(known.last, QByteArray()));
        if (!bytes.isDetached())
            bytes = QByteArray();
        bytes.resize(0);
        bytes.reserve(size);
        bytes.append('[');
        for (const QByteArray &element : std::as_const(elements)) {
            if (bytes.size() > 1)
                bytes.append(',');
            bytes.append(element);
        }
        bytes.append(']');
        known.last = bytes;
        return bytes;
    }

private:
    struct Encoded
    {
        T entry;
        QByteArray bytes;
        // The last encode() that met the entry.
        quint64 pass = 0;
    };
    struct Known
    {
        QHash<QUuid, Encoded> byId;
        quint64 passes = 0;
        // What the last two encodes gave.
        QByteArray last;
        QByteArray older;
    };

    mutable QMutex m_mutex;
    QHash<QString, Known> m_entries;
};

// The stored list in stored order; empty when nothing usable is stored.
template<JsonRecord T>
QList<T> load(const QString &key)
{
    const QVariant value = DefaultsStore::standard().value(key);
    if (DefaultsStore::kindOf(value) != DefaultsStore::Kind::Data)
        return {};
    const QByteArray bytes = value.toByteArray();
    DecodedCache<T> &cache = DecodedCache<T>::instance();
    if (std::optional<QList<T>> known = cache.find(key, bytes))
        return *std::move(known);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QList<T> list;
    if (document.isArray())
        list = decodeRecordList<T>(document.array(), DateCoding::referenceSeconds).value_or(QList<T>{});
    cache.remember(key, bytes, list);
    return list;
}

// The stored bytes under key; empty when nothing usable is stored.
inline QByteArray storedBytes(const QString &key)
{
    const QVariant value = DefaultsStore::standard().value(key);
    return DefaultsStore::kindOf(value) == DefaultsStore::Kind::Data ? value.toByteArray() : QByteArray();
}

// Sorts entries newest first (equal dates keep their order), caps them and
// stores them; returns the bytes stored, or none when the list cannot be
// encoded, which leaves the stored value as it was.
template<JsonRecord T>
std::optional<QByteArray> store(const QString &key, QList<T> &entries)
{
    const auto newerFirst = [](const T &a, const T &b) { return a.createdAt > b.createdAt; };
    // A store mostly adds a few entries behind a list already in order: they
    // are sorted on their own and merged in, which orders the whole list as
    // one stable sort would, without moving every entry.
    const auto inOrderUpTo = std::is_sorted_until(entries.begin(), entries.end(), newerFirst);
    std::stable_sort(inOrderUpTo, entries.end(), newerFirst);
    std::inplace_merge(entries.begin(), inOrderUpTo, entries.end(), newerFirst);
    if (entries.size() > capacity)
        entries.resize(capacity);
    std::optional<QByteArray> bytes = EncodedCache<T>::instance().encode(key, entries);
    if (!bytes)
        return std::nullopt;
    DefaultsStore::standard().setValue(key, *bytes);
    return bytes;
}

// store() for a list the caller no longer needs.
template<JsonRecord T>
void save(const QString &key, QList<T> entries)
{
    store(key, entries);
}

} // namespace velmo::ledger_store
