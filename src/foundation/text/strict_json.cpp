/*
 * Converts dates to and from seconds counted from 2001-01-01 UTC, and reads JSON members strictly.
 * StrictJsonReader looks each key up through member(), which records the first failure in m_error;
 * after that, every later read returns without touching its output. Optional dates skip member(),
 * because a missing or null date is not a failure. The free readOptionalMember functions report
 * failure through their return value instead of keeping an error.
 */
#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velmo {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceEpochMSecs = 978'307'200'000;

// Built once: every message a reader decodes gets a date in this zone, and
// building the zone and a date from a calendar day for each one shows in
// profiles.
const QTimeZone &utcZone()
{
    // A function-local static is built once, on first use, and C++ initialises it safely even when
    // several threads call this at once.
    static const QTimeZone zone = QTimeZone::utc();
    return zone;
}

} // namespace

QDateTime referenceDateEpoch()
{
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMSecs, utcZone());
}

qint64 msecsSinceReferenceDate(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0;
    qint64 msecs = 0;
    // If the subtraction overflows 64 bits, the difference is taken from QDateTime::msecsTo
    // instead.
    if (qSubOverflow(moment.toMSecsSinceEpoch(), referenceEpochMSecs, &msecs))
        return referenceDateEpoch().msecsTo(moment);
    return msecs;
}

double secondsSinceReferenceDate(const QDateTime &moment)
{
    return static_cast<double>(msecsSinceReferenceDate(moment)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Seconds become whole milliseconds, rounded to the nearest one. For example, 1.25 s gives
    // 1250 ms, so the date is 2001-01-01T00:00:01.250Z.
    const qint64 offset = static_cast<qint64>(std::llround(seconds * 1000.0));
    qint64 msecs = 0;
    if (qAddOverflow(referenceEpochMSecs, offset, &msecs))
        return referenceDateEpoch().addMSecs(offset);
    return QDateTime::fromMSecsSinceEpoch(msecs, utcZone());
}

std::optional<qint64> jsonWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger keeps all 64 bits of an integer literal; it falls back to the
    // default for fractions and for numbers outside 64 bits.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(sentinel);
    if (whole != sentinel)
        return whole;
    if (value.toDouble() == -9223372036854775808.0)
        return sentinel;
    return std::nullopt;
}

StrictJsonReader::StrictJsonReader(const QJsonObject &object)
    : m_object(object)
{
}

// Returns a pointer to m_current, which stays valid until the next lookup. It returns null, and
// records "missing", when the key is absent; it also returns null once any earlier read has
// failed.
const QJsonValue *StrictJsonReader::member(const char *key)
{
    if (!ok())
        return nullptr;
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd()) {
        fail(key, QStringLiteral("missing"));
        return nullptr;
    }
    m_current = it.value();
    return &m_current;
}

void StrictJsonReader::fail(const char *key, const QString &why)
{
    // Only the first failure is kept, so error() names the member that broke first, not the last
    // one read.
    if (ok())
        m_error = QLatin1String(key) + QStringLiteral(": ") + why;
}

void StrictJsonReader::read(const char *key, bool &out)
{
    if (const QJsonValue *value = member(key)) {
        if (value->isBool())
            out = value->toBool();
        else
            fail(key, QStringLiteral("expected a Boolean"));
    }
}

// Fractions, and numbers too large for 64 bits, fail here even though they are JSON numbers.
void StrictJsonReader::read(const char *key, qint64 &out)
{
    if (const QJsonValue *value = member(key)) {
        if (const std::optional<qint64> whole = jsonWholeNumber(*value))
            out = *whole;
        else
            fail(key, QStringLiteral("expected a whole number"));
    }
}

void StrictJsonReader::read(const char *key, double &out)
{
    if (const QJsonValue *value = member(key)) {
        if (value->isDouble())
            out = value->toDouble();
        else
            fail(key, QStringLiteral("expected a number"));
    }
}

void StrictJsonReader::read(const char *key, QString &out)
{
    if (const QJsonValue *value = member(key)) {
        if (value->isString())
            out = value->toString();
        else
            fail(key, QStringLiteral("expected a text"));
    }
}

void StrictJsonReader::read(const char *key, QStringList &out)
{
    const QJsonValue *value = member(key);
    if (!value)
        return;
    if (!value->isArray()) {
        fail(key, QStringLiteral("expected an array of texts"));
        return;
    }
    // The list is built aside, so out keeps its old contents when any item is not a string. For
    // example, ["a", 1] fails and leaves out unchanged.
    QStringList list;
    for (const QJsonValue &item : value->toArray()) {
        if (!item.isString()) {
            fail(key, QStringLiteral("expected an array of texts"));
            return;
        }
        list.append(item.toString());
    }
    out = list;
}

void StrictJsonReader::read(const char *key, std::optional<QDateTime> &out)
{
    if (!ok())
        return;
    const auto it = m_object.constFind(QLatin1String(key));
    // A missing member and an explicit null both clear out without recording a failure.
    if (it == m_object.constEnd() || it.value().isNull()) {
        out.reset();
        return;
    }
    // Beyond a few million years the milliseconds would not fit 64 bits and
    // the date would come back with its sign flipped.
    constexpr double limit = 1e14;
    // The test is written as the negation of <=, so a NaN, which compares false, also fails. The
    // limit of 1e14 seconds becomes 1e17 ms, well inside the qint64 range.
    if (!it.value().isDouble() || !(std::abs(it.value().toDouble()) <= limit)) {
        fail(key, QStringLiteral("expected a date as seconds since 2001-01-01"));
        return;
    }
    out = dateFromReferenceSeconds(it.value().toDouble());
}

bool readOptionalMember(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    // out is cleared first, so a false return always leaves it empty.
    out.reset();
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readOptionalMember(const QJsonObject &object, const char *key, std::optional<qint64> &out)
{
    out.reset();
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    out = jsonWholeNumber(value);
    // A number that is fractional or outside 64 bits, or any non-number, leaves out empty, and the
    // result is false.
    return out.has_value();
}

} // namespace velmo
