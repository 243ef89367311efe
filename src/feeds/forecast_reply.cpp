/*
 * Decodes the forecast service's JSON bodies into ForecastReply and HourlyReply with strict
 * checks. Small readers each test one value's type and write out the value only on success. The
 * array readers apply one of them to every element. decode combines them, so any wrong type or
 * missing required key makes the whole reply none instead of partly filled.
 */
#include "feeds/forecast_reply_p.h"

#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// QJsonObject::value gives undefined for a missing key, so both a missing key and an explicit null
// count as absent.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Any JSON number passes, whole or fractional; a string such as "12" fails.
bool readNumber(const QJsonValue &value, double &out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool readInteger(const QJsonValue &value, qint64 &out)
{
    // Whatever jsonWholeNumber does not accept as a whole number fails the read.
    const std::optional<qint64> whole = jsonWholeNumber(value);
    if (!whole)
        return false;
    out = *whole;
    return true;
}

bool readNullableInteger(const QJsonValue &value, std::optional<qint64> &out)
{
    // A null element reads successfully as an empty optional; this is how null precipitation
    // entries are kept.
    if (value.isNull()) {
        out.reset();
        return true;
    }
    qint64 whole = 0;
    if (!readInteger(value, whole))
        return false;
    out = whole;
    return true;
}

bool readString(const QJsonValue &value, QString &out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// A required array whose every element reads.
template<typename T, typename Read>
bool readArray(const QJsonValue &value, QList<T> &out, Read read)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        // On a bad element this returns false with out already partly filled; every caller then
        // drops the whole reply.
        T item{};
        if (!read(element, item))
            return false;
        out.append(std::move(item));
    }
    return true;
}

// An optional array: missing or null reads as absent.
template<typename T, typename Read>
bool readOptionalArray(const QJsonValue &value, std::optional<QList<T>> &out, Read read)
{
    if (isAbsent(value)) {
        out.reset();
        return true;
    }
    QList<T> items;
    if (!readArray(value, items, read))
        return false;
    out = std::move(items);
    return true;
}

std::optional<QJsonObject> topObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error or a top-level array both reject the body.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool readCurrent(const QJsonObject &object, ForecastReply::Current &current)
{
    if (!readNumber(object.value("temperature_2m"_L1), current.temperature)
        || !readInteger(object.value("weather_code"_L1), current.weatherCode))
        return false;
    const QJsonValue isDay = object.value("is_day"_L1);
    // is_day is optional, and leaving it out keeps isDay empty; if it is present, it must be a
    // whole number.
    if (isAbsent(isDay))
        return true;
    qint64 flag = 0;
    if (!readInteger(isDay, flag))
        return false;
    // Any whole number is stored as it is, not only 0 or 1.
    current.isDay = flag;
    return true;
}

bool readDaily(const QJsonObject &object, ForecastReply::Daily &daily)
{
    // The && chain stops at the first array that fails to read; here only time may be missing or
    // null.
    return readOptionalArray(object.value("time"_L1), daily.time, readString)
        && readArray(object.value("temperature_2m_max"_L1), daily.temperatureMax, readNumber)
        && readArray(object.value("temperature_2m_min"_L1), daily.temperatureMin, readNumber)
        && readArray(object.value("precipitation_probability_max"_L1), daily.precipitationMax, readNullableInteger)
        && readArray(object.value("weather_code"_L1), daily.weatherCode, readInteger);
}

} // namespace

std::optional<ForecastReply> ForecastReply::decode(const QByteArray &body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object)
        return std::nullopt;
    ForecastReply reply;
    const QJsonValue current = object->value("current"_L1);
    // current may be missing or null, but when present it must be an object that reads completely.
    if (!isAbsent(current)) {
        ForecastReply::Current read;
        if (!current.isObject() || !readCurrent(current.toObject(), read))
            return std::nullopt;
        reply.current = read;
    }
    const QJsonValue daily = object->value("daily"_L1);
    // daily is required; without a readable daily object nothing decodes.
    if (!daily.isObject() || !readDaily(daily.toObject(), reply.daily))
        return std::nullopt;
    return reply;
}

std::optional<HourlyReply> HourlyReply::decode(const QByteArray &body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue hourlyValue = object->value("hourly"_L1);
    if (!hourlyValue.isObject())
        return std::nullopt;
    const QJsonObject hourly = hourlyValue.toObject();
    HourlyReply reply;
    // Unlike daily, the hourly time array is required, while is_day is the one optional array.
    const bool ok = readArray(hourly.value("time"_L1), reply.time, readString)
        && readArray(hourly.value("temperature_2m"_L1), reply.temperature, readNumber)
        && readArray(hourly.value("weather_code"_L1), reply.weatherCode, readInteger)
        && readArray(hourly.value("precipitation_probability"_L1), reply.precipitation, readNullableInteger)
        && readOptionalArray(hourly.value("is_day"_L1), reply.isDay, readInteger);
    if (!ok)
        return std::nullopt;
    return reply;
}

} // namespace velmo
