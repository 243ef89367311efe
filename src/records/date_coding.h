#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmo {

// How a record writes and reads its dates. Rows on the wire carry the
// backend's timestamp text; the data export and the widget snapshot file carry
// seconds since 2001-01-01 00:00:00 UTC.
enum class DateCoding { backendTimestamp, referenceSeconds };

QJsonValue encodeDate(const QDateTime &moment, DateCoding coding);
// None when the value is not a date of the given coding.
std::optional<QDateTime> decodeDate(const QJsonValue &value, DateCoding coding);

// "2026-01-15T12:00:00.250Z": UTC with milliseconds, as rows are written.
QString backendTimestampText(const QDateTime &moment);
// "2026-01-15T12:00:00Z": UTC in whole seconds, for times written into filters
// and patches.
QString wholeSecondsTimestampText(const QDateTime &moment);
// Reads an ISO 8601 date-time with an offset ("Z", "+00:00", "+0000" or
// "+00") and an optional fraction of any length (kept to milliseconds). None
// for anything else, including a date-time without an offset.
std::optional<QDateTime> parseBackendTimestamp(QStringView text);

} // namespace velmo
