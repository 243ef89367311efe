#pragma once

#include "platform/defaults_store.h"
#include "records/record_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <algorithm>

// The stored form every sent-message ledger shares: one JSON array under a
// user-defaults key, field names as keys, dates as seconds since 2001,
// newest createdAt first, at most 300 entries. Callers load, change and save
// within one synchronous stretch on the main thread, never across an await,
// so two changes cannot interleave.
namespace velmo::ledger_store {

inline constexpr qsizetype capacity = 300;

// The stored list in stored order; empty when nothing usable is stored.
template<JsonRecord T>
QList<T> load(const QString &key)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.kind(key) != DefaultsStore::Kind::Data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(key).toByteArray());
    if (!document.isArray())
        return {};
    return decodeRecordList<T>(document.array(), DateCoding::referenceSeconds).value_or(QList<T>{});
}

// Newest first (equal dates keep their order), capped, then stored; a list
// that cannot be encoded leaves the stored value as it was.
template<JsonRecord T>
void save(const QString &key, QList<T> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const T &a, const T &b) { return a.createdAt > b.createdAt; });
    if (entries.size() > capacity)
        entries.resize(capacity);
    const std::optional<QJsonArray> array = encodeRecordList(entries, DateCoding::referenceSeconds);
    if (!array)
        return;
    DefaultsStore::standard().setValue(key, QJsonDocument(*array).toJson(QJsonDocument::Compact));
}

} // namespace velmo::ledger_store
