/*
 * Holds the out-of-line Decoder overloads for scalar JSON values and the Encoder overloads for
 * doubles, UUIDs and dates. Each decode failure carries an empty path, which callers prefix with
 * the key.
 */
#include "records/record_json.h"

#include "foundation/text/strict_json.h"
#include "records/uuid_text.h"

#include <cmath>

namespace velmo::record_json {

Failure Decoder::decode(const QJsonValue &value, QString &out) const
{
    if (!value.isString())
        return FieldError{{}, QStringLiteral("expected a text")};
    out = value.toString();
    return {};
}

Failure Decoder::decode(const QJsonValue &value, qint64 &out) const
{
    // Whether a number counts as whole is left to jsonWholeNumber; anything it rejects, text
    // included, fails here.
    const std::optional<qint64> whole = jsonWholeNumber(value);
    if (!whole)
        return FieldError{{}, QStringLiteral("expected a whole number")};
    out = *whole;
    return {};
}

Failure Decoder::decode(const QJsonValue &value, double &out) const
{
    // Any JSON number is accepted, whole or not; text holding digits is refused.
    if (!value.isDouble())
        return FieldError{{}, QStringLiteral("expected a number")};
    out = value.toDouble();
    return {};
}

Failure Decoder::decode(const QJsonValue &value, bool &out) const
{
    if (!value.isBool())
        return FieldError{{}, QStringLiteral("expected true or false")};
    out = value.toBool();
    return {};
}

Failure Decoder::decode(const QJsonValue &value, QUuid &out) const
{
    // A non-string value skips parsing and fails with the same message as unparsable text.
    const std::optional<QUuid> id = value.isString() ? parseUuidText(value.toString()) : std::nullopt;
    if (!id)
        return FieldError{{}, QStringLiteral("expected a UUID text")};
    out = *id;
    return {};
}

Failure Decoder::decode(const QJsonValue &value, QDateTime &out) const
{
    const std::optional<QDateTime> moment = decodeDate(value, m_coding);
    if (!moment) {
        // The message names the form the decoder's coding expects: reference seconds, or an ISO
        // 8601 timestamp for any other coding.
        return FieldError{{}, m_coding == DateCoding::referenceSeconds
                                  ? QStringLiteral("expected a date as seconds since 2001-01-01")
                                  : QStringLiteral("expected an ISO 8601 timestamp with a time zone")};
    }
    out = *moment;
    return {};
}

QJsonValue Encoder::encode(double value) const
{
    // A NaN or infinity is written as null and clears the sticky flag, so encodeRecord then drops
    // the whole object.
    if (!std::isfinite(value)) {
        m_finite = false;
        return QJsonValue(QJsonValue::Null);
    }
    return value;
}

QJsonValue Encoder::encode(const QUuid &value) const
{
    return uuidText(value);
}

QJsonValue Encoder::encode(const QDateTime &value) const
{
    return encodeDate(value, m_coding);
}

} // namespace velmo::record_json
