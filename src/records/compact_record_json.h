#pragma once

#include "foundation/text/compact_json_writer.h"
#include "records/record_json.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

// A flat record (text, number, flag, UUID, date and stored-enum fields, each
// possibly optional) written straight to compact JSON text: the bytes
// QJsonDocument(encodeRecord(record)).toJson(Compact) gives, without a
// QJsonObject per record. For lists stored often enough to show in profiles.

namespace velmo {

namespace record_json {

class CompactFieldWriter
{
public:
    CompactFieldWriter(CompactJsonWriter &writer, DateCoding coding)
        : m_writer(writer)
        , m_coding(coding)
    {
    }

    // False once a number that JSON cannot hold was met.
    bool finite() const { return m_finite; }

    template<typename T>
    void member(const char *key, const T &field)
    {
        m_writer.key(QLatin1StringView(key));
        write(field);
    }

    template<typename T>
    void member(const char *key, const std::optional<T> &field)
    {
        if (field)
            member(key, *field);
    }

private:
    void write(const QString &value) { m_writer.value(QStringView(value)); }
    void write(qint64 value) { m_writer.value(value); }
    void write(bool value) { m_writer.value(value); }
    void write(double value);
    void write(const QUuid &value);
    void write(const QDateTime &value);

    template<StoredEnum E>
    void write(E value)
    {
        m_writer.value(QStringView(storedText(value)));
    }

    CompactJsonWriter &m_writer;
    DateCoding m_coding;
    bool m_finite = true;
};

// The positions of a record's fields with their keys in the order a
// QJsonObject keeps them: the keys are ASCII, so byte order.
template<JsonRecord T>
const QList<int> &sortedFieldPositions()
{
    static const QList<int> positions = [] {
        QList<const char *> keys;
        const T probe{};
        T::forEachField(probe, [&keys](const char *key, auto &&...) { keys.append(key); });
        QList<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&keys](int a, int b) { return std::strcmp(keys.at(a), keys.at(b)) < 0; });
        return order;
    }();
    return positions;
}

} // namespace record_json

// None when a number is not finite, as encodeRecord.
template<JsonRecord T>
std::optional<QByteArray> encodeRecordCompact(const T &record, DateCoding coding)
{
    QByteArray out;
    CompactJsonWriter writer(out);
    record_json::CompactFieldWriter fields(writer, coding);
    writer.beginObject();
    for (const int wanted : record_json::sortedFieldPositions<T>()) {
        int position = 0;
        T::forEachField(record, [&](const char *key, const auto &field, auto &&...) {
            if (position++ == wanted)
                fields.member(key, field);
        });
    }
    writer.endObject();
    if (!fields.finite())
        return std::nullopt;
    return out;
}

} // namespace velmo
