#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace velmo {

// A record that outlives the work it came from (a ledger entry taken from a
// page of messages) shares its texts and dates with that work's data. Each
// shared block keeps the allocator's page under it in use after the rest of
// the page is freed: a few hundred such entries keep megabytes resident
// after a scan. withOwnStorage() gives the record blocks of its own, made on
// the calling thread; the values are equal.
namespace own_storage {

inline QString copied(const QString &text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

inline QDateTime copied(const QDateTime &date)
{
    // Only a date with a time zone holds a block; the others are inline.
    if (!date.isValid() || date.timeSpec() != Qt::TimeZone)
        return date;
    return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), date.timeZone());
}

struct Copier
{
    void operator()(const char *, QString &text) const { text = copied(text); }
    void operator()(const char *, std::optional<QString> &text) const
    {
        if (text)
            text = copied(*text);
    }
    void operator()(const char *, QDateTime &date) const { date = copied(date); }
    void operator()(const char *, std::optional<QDateTime> &date) const
    {
        if (date)
            date = copied(*date);
    }
    // Identifiers, flags, numbers and enumerations hold no block.
    template<typename Other>
    void operator()(const char *, Other &) const
    {
    }
};

} // namespace own_storage

template<JsonRecord T>
T withOwnStorage(T record)
{
    T::forEachField(record, own_storage::Copier{});
    return record;
}

} // namespace velmo
