/*
 * Turns a record's forEachField list into three walks: Decoder with FieldReader reads a
 * QJsonObject into the fields, Encoder with FieldWriter builds one back, and Hasher folds the
 * fields into a seed. The DateCoding given to a Decoder or Encoder governs every date in the tree,
 * nested records and lists included. Decoding stops at the first failure, and each level wraps its
 * key or index around the path on the way out. Encoding runs to the end and only then checks a
 * sticky flag for non-finite numbers.
 */
#pragma once

#include "foundation/result.h"
#include "foundation/settings/stored_enum.h"
#include "records/date_coding.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>

// The JSON form, decoding rules and hash of a record follow from one list of
// its fields. A record declares
//
//   template<typename Self, typename F>
//   static void forEachField(Self &self, F &&f);
//
// calling f("json_key", self.field) for every field in declaration order.
// A std::optional field is written only when it holds a value and reads a
// missing or null member as none; every other field must be present with a
// value of its JSON type. Passing `orEmpty` after a text field reads a missing
// or null member as empty text. Members that name no field are ignored. A
// failure anywhere, nested records and list elements included, fails the
// whole record.

namespace velmo {

// Tag type; passed as a third argument to f, it selects the FieldReader and FieldWriter overloads
// that treat a missing or null member as empty text.
struct EmptyWhenMissing
{
};
inline constexpr EmptyWhenMissing orEmpty{};

namespace record_json {

// Accepts any arguments and does nothing, so JsonRecord only checks that forEachField compiles
// with an arbitrary visitor.
struct FieldProbe
{
    template<typename... Args>
    void operator()(Args &&...) const
    {
    }
};

} // namespace record_json

template<typename T>
concept JsonRecord = requires(T &record) { T::forEachField(record, record_json::FieldProbe{}); };

// Needs an enum with a StoredEnumCases specialisation exposing cases, as VelmoPlusTemplate has;
// such enums travel as their stored text.
template<typename E>
concept StoredEnum = std::is_enum_v<E> && requires { StoredEnumCases<E>::cases; };

namespace record_json {

// Where decoding failed ("news[2].headline") and why ("missing").
struct FieldError
{
    QString path;
    QString why;

    // With an empty path only the reason is shown, e.g. "missing"; otherwise "headline: missing".
    QString text() const { return path.isEmpty() ? why : path + QStringLiteral(": ") + why; }
    // Prefixes a key or index. Example: "headline" within "[2]" gives "[2].headline", and that
    // within "news" gives "news[2].headline", with no dot before a bracket.
    FieldError within(const QString &segment) const
    {
        if (path.isEmpty())
            return {segment, why};
        return {segment + (path.startsWith(u'[') ? QString() : QStringLiteral(".")) + path, why};
    }
};
using Failure = std::optional<FieldError>;

// Holds only the date coding, so one instance serves the whole tree; nested records, lists and
// maps call back into the same decode overloads.
class Decoder
{
public:
    explicit Decoder(DateCoding coding)
        : m_coding(coding)
    {
    }

    Failure decode(const QJsonValue &value, QString &out) const;
    Failure decode(const QJsonValue &value, qint64 &out) const;
    Failure decode(const QJsonValue &value, double &out) const;
    Failure decode(const QJsonValue &value, bool &out) const;
    Failure decode(const QJsonValue &value, QUuid &out) const;
    Failure decode(const QJsonValue &value, QDateTime &out) const;

    template<StoredEnum E>
    Failure decode(const QJsonValue &value, E &out) const
    {
        // The text must match a stored case exactly; the failure quotes the text that was met.
        if (!value.isString())
            return FieldError{{}, QStringLiteral("expected a text")};
        const std::optional<E> item = fromStoredText<E>(value.toString());
        if (!item)
            return FieldError{{}, QStringLiteral("no case is stored as \"%1\"").arg(value.toString())};
        out = *item;
        return {};
    }

    // Elements go into a local list that is moved into out only at the end, so out is left
    // untouched when any element fails.
    template<typename T>
    Failure decode(const QJsonValue &value, QList<T> &out) const
    {
        if (!value.isArray())
            return FieldError{{}, QStringLiteral("expected an array")};
        const QJsonArray array = value.toArray();
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The element is default-constructed in place and then decoded into, which avoids a
            // copy per element.
            T &element = list.emplace_back();
            if (Failure failure = decode(array.at(i), element))
                return failure->within(QStringLiteral("[%1]").arg(i));
        }
        out = std::move(list);
        return {};
    }

    template<typename V>
    Failure decode(const QJsonValue &value, QMap<QString, V> &out) const
    {
        if (!value.isObject())
            return FieldError{{}, QStringLiteral("expected an object")};
        const QJsonObject object = value.toObject();
        QMap<QString, V> map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The key is inserted with a default value before its value is decoded; a failure path
            // reads like "context.lang: expected a text".
            if (Failure failure = decode(it.value(), map[it.key()]))
                return failure->within(it.key());
        }
        out = std::move(map);
        return {};
    }

    // A nested record must be a JSON object; its own fields are then read by a fresh FieldReader
    // through decodeObject.
    template<JsonRecord T>
    Failure decode(const QJsonValue &value, T &out) const
    {
        if (!value.isObject())
            return FieldError{{}, QStringLiteral("expected an object")};
        return decodeObject(value.toObject(), out);
    }

    template<JsonRecord T>
    Failure decodeObject(const QJsonObject &object, T &out) const;

private:
    DateCoding m_coding;
};

// The visitor handed to forEachField while decoding. It keeps references to the object and
// decoder, so it must not outlive them, and it records only the first failure. Once failure is
// set, member() returns none and every later field is skipped.
class FieldReader
{
public:
    FieldReader(const QJsonObject &object, const Decoder &decoder)
        : m_object(object)
        , m_decoder(decoder)
    {
    }

    Failure failure;

    template<typename T>
    void operator()(const char *key, T &field)
    {
        if (const std::optional<QJsonValue> value = member(key)) {
            // A null is refused for a required field, unlike an optional one, where it reads as
            // none.
            if (value->isNull())
                failure = FieldError{QLatin1String(key), QStringLiteral("null where a value is required")};
            else
                decodeInto(key, *value, field);
        } else if (!failure) {
            // The guard keeps the first failure instead of reporting "missing" for a field that
            // was skipped only because an earlier one failed.
            failure = FieldError{QLatin1String(key), QStringLiteral("missing")};
        }
    }

    template<typename T>
    void operator()(const char *key, std::optional<T> &field)
    {
        const std::optional<QJsonValue> value = member(key);
        // After an earlier failure member() also returns none, so the optional is reset as well.
        if (!value || value->isNull()) {
            field.reset();
            return;
        }
        // Decoding into a temporary leaves the field as it was when the value fails.
        T decoded{};
        if (decodeInto(key, *value, decoded))
            field = std::move(decoded);
    }

    // A missing or null member clears the text, but a present non-text value still fails.
    void operator()(const char *key, QString &field, EmptyWhenMissing)
    {
        const std::optional<QJsonValue> value = member(key);
        if (!value || value->isNull())
            field.clear();
        else
            decodeInto(key, *value, field);
    }

private:
    // The member, or none when it is missing or an earlier field failed.
    std::optional<QJsonValue> member(const char *key) const
    {
        if (failure)
            return std::nullopt;
        const auto it = m_object.constFind(QLatin1String(key));
        if (it == m_object.constEnd())
            return std::nullopt;
        return it.value();
    }

    template<typename T>
    bool decodeInto(const char *key, const QJsonValue &value, T &field)
    {
        // The inner path gets this key in front, e.g. "[2]: expected a text" under "bullets"
        // becomes "bullets[2]: expected a text".
        if (Failure inner = m_decoder.decode(value, field)) {
            failure = inner->within(QLatin1String(key));
            return false;
        }
        return true;
    }

    const QJsonObject &m_object;
    const Decoder &m_decoder;
};

// Fields are decoded straight into out, so after a failure out is partly filled; decodeRecord
// discards it.
template<JsonRecord T>
Failure Decoder::decodeObject(const QJsonObject &object, T &out) const
{
    FieldReader reader(object, *this);
    T::forEachField(out, reader);
    return reader.failure;
}

// Mirrors Decoder for writing. The non-finite flag never resets, so one encoder belongs to one
// encodeRecord or encodeRecordList call.
class Encoder
{
public:
    explicit Encoder(DateCoding coding)
        : m_coding(coding)
    {
    }

    // False once a number that JSON cannot hold was met.
    bool finite() const { return m_finite; }

    QJsonValue encode(const QString &value) const { return value; }
    QJsonValue encode(qint64 value) const { return value; }
    QJsonValue encode(bool value) const { return value; }
    QJsonValue encode(double value) const;
    QJsonValue encode(const QUuid &value) const;
    QJsonValue encode(const QDateTime &value) const;

    template<StoredEnum E>
    QJsonValue encode(E value) const
    {
        return storedText(value);
    }

    // Each element goes through the same overloads, so nested records and non-finite doubles are
    // handled inside lists too.
    template<typename T>
    QJsonValue encode(const QList<T> &list) const
    {
        QJsonArray array;
        for (const T &element : list)
            array.append(encode(element));
        return array;
    }

    // Map keys become object keys, and values are encoded by their own overload.
    template<typename V>
    QJsonValue encode(const QMap<QString, V> &map) const
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        return object;
    }

    template<JsonRecord T>
    QJsonValue encode(const T &record) const
    {
        return encodeObject(record);
    }

    template<JsonRecord T>
    QJsonObject encodeObject(const T &record) const;

private:
    DateCoding m_coding;
    // Mutable so the const encode overloads can clear it when they meet a NaN or infinity.
    mutable bool m_finite = true;
};

class FieldWriter
{
public:
    FieldWriter(QJsonObject &object, const Encoder &encoder)
        : m_object(object)
        , m_encoder(encoder)
    {
    }

    // Required fields are always written, even when empty or zero.
    template<typename T>
    void operator()(const char *key, const T &field)
    {
        m_object.insert(QLatin1String(key), m_encoder.encode(field));
    }

    // A none optional writes no key at all, which FieldReader reads back as none.
    template<typename T>
    void operator()(const char *key, const std::optional<T> &field)
    {
        if (field)
            m_object.insert(QLatin1String(key), m_encoder.encode(*field));
    }

    // The text is written even when empty, so an orEmpty field always has its key.
    void operator()(const char *key, const QString &field, EmptyWhenMissing)
    {
        m_object.insert(QLatin1String(key), field);
    }

private:
    QJsonObject &m_object;
    const Encoder &m_encoder;
};

template<JsonRecord T>
QJsonObject Encoder::encodeObject(const T &record) const
{
    QJsonObject object;
    FieldWriter writer(object, *this);
    T::forEachField(record, writer);
    return object;
}

// Equal values hash equally: optionals feed a presence mark, lists their
// length, 0 and -0 the same value, dates their instant.
class Hasher
{
public:
    // Mixes value into seed using shifts of seed itself, so the order in which values are fed
    // changes the result.
    static size_t combine(size_t seed, size_t value)
    {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }

    static size_t hash(const QString &value, size_t seed) { return ::qHash(value, seed); }
    static size_t hash(qint64 value, size_t seed) { return ::qHash(value, seed); }
    static size_t hash(bool value, size_t seed) { return ::qHash(value, seed); }
    // -0.0 == 0.0 holds, so both are hashed as 0.0 and stay equal to each other, as operator==
    // treats them.
    static size_t hash(double value, size_t seed) { return ::qHash(value == 0.0 ? 0.0 : value, seed); }
    static size_t hash(const QUuid &value, size_t seed) { return ::qHash(value, seed); }
    static size_t hash(const QDateTime &value, size_t seed)
    {
        // Hashing the instant makes the same moment in different zones hash alike; an invalid date
        // leaves the seed unchanged.
        return value.isValid() ? ::qHash(value.toMSecsSinceEpoch(), seed) : seed;
    }

    template<StoredEnum E>
    static size_t hash(E value, size_t seed)
    {
        // Hashed by underlying value, not by stored text.
        return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
    }

    template<typename T>
    static size_t hash(const std::optional<T> &value, size_t seed)
    {
        // The presence mark keeps none apart from a present default value, e.g. none and an empty
        // text.
        seed = combine(seed, value.has_value());
        return value ? hash(*value, seed) : seed;
    }

    template<typename T>
    static size_t hash(const QList<T> &list, size_t seed)
    {
        // Feeding the length first makes lists such as ["ab"] and ["a","b"] feed different
        // sequences.
        seed = combine(seed, size_t(list.size()));
        for (const T &element : list)
            seed = hash(element, seed);
        return seed;
    }

    // A QMap iterates in key order, so equal maps feed equal sequences.
    template<typename V>
    static size_t hash(const QMap<QString, V> &map, size_t seed)
    {
        seed = combine(seed, size_t(map.size()));
        for (auto it = map.begin(); it != map.end(); ++it)
            seed = hash(it.value(), hash(it.key(), seed));
        return seed;
    }

    template<JsonRecord T>
    static size_t hash(const T &record, size_t seed)
    {
        // The trailing pack swallows an orEmpty tag, so such fields hash like plain text.
        T::forEachField(record, [&seed](const char *, const auto &field, auto &&...) {
            seed = Hasher::hash(field, seed);
        });
        return seed;
    }
};

} // namespace record_json

// The record, or the first failure ("news[2].headline: missing").
template<JsonRecord T>
Result<T, QString> decodeRecord(const QJsonObject &object, DateCoding coding = DateCoding::backendTimestamp)
{
    // Default-constructed so that fields the walk never reaches still hold their initial values.
    T record{};
    if (const record_json::Failure failure = record_json::Decoder(coding).decodeObject(object, record))
        return failure->text();
    return record;
}

// Every element decoded, or the first failure: one bad row fails the whole
// list.
template<JsonRecord T>
Result<QList<T>, QString> decodeRecordList(const QJsonArray &array, DateCoding coding)
{
    QList<T> list;
    // Wrapping the array reuses the list overload, so a failure path starts with the index, e.g.
    // "[4].title: missing".
    if (const record_json::Failure failure = record_json::Decoder(coding).decode(QJsonValue(array), list))
        return failure->text();
    return list;
}

// None when a number is not finite, which JSON cannot hold.
template<JsonRecord T>
std::optional<QJsonObject> encodeRecord(const T &record, DateCoding coding = DateCoding::backendTimestamp)
{
    const record_json::Encoder encoder(coding);
    QJsonObject object = encoder.encodeObject(record);
    // Checked only after the whole record is encoded, so one non-finite number anywhere, however
    // deeply nested, drops the entire object.
    if (!encoder.finite())
        return std::nullopt;
    return object;
}

template<JsonRecord T>
std::optional<QJsonArray> encodeRecordList(const QList<T> &records, DateCoding coding)
{
    const record_json::Encoder encoder(coding);
    // Dispatches to the QList overload, which returns a QJsonValue holding an array; toArray
    // unwraps it.
    QJsonValue array = encoder.encode(records);
    if (!encoder.finite())
        return std::nullopt;
    return array.toArray();
}

template<JsonRecord T>
size_t hashRecord(const T &record, size_t seed = 0)
{
    // A record hashes through its field list, so a qHash built on this agrees with the defaulted
    // operator==.
    return record_json::Hasher::hash(record, seed);
}

} // namespace velmo
