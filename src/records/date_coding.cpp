/*
 * Converts dates to and from the two JSON codings. The backend text is written in UTC with
 * milliseconds and read by a hand parser that checks every character position and then builds the
 * moment in UTC, minus the given offset. Reference seconds are range-checked before conversion.
 */
#include "records/date_coding.h"

#include "foundation/text/strict_json.h"

#include <cmath>

namespace velmo {

QJsonValue encodeDate(const QDateTime &moment, DateCoding coding)
{
    if (coding == DateCoding::referenceSeconds)
        return secondsSinceReferenceDate(moment);
    return backendTimestampText(moment);
}

std::optional<QDateTime> decodeDate(const QJsonValue &value, DateCoding coding)
{
    if (coding == DateCoding::referenceSeconds) {
        // Beyond a few million years the milliseconds would not fit 64 bits.
        constexpr double limit = 1e14;
        // The negated comparison also rejects NaN, for which every comparison is false.
        if (!value.isDouble() || !(std::abs(value.toDouble()) <= limit))
            return std::nullopt;
        return dateFromReferenceSeconds(value.toDouble());
    }
    if (!value.isString())
        return std::nullopt;
    return parseBackendTimestamp(value.toString());
}

QString backendTimestampText(const QDateTime &moment)
{
    // toUTC makes ISODateWithMs end in "Z", the form the parser reads back.
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QString wholeSecondsTimestampText(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

namespace {

// The number written by count decimal digits at position at, or -1.
int digitsAt(QStringView text, qsizetype at, qsizetype count)
{
    // A run that would pass the end of the text counts as a non-digit.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "Z", "+HH", "+HHMM" or "+HH:MM" as seconds east of UTC.
std::optional<int> offsetSeconds(QStringView zone)
{
    if (zone == u"Z")
        return 0;
    // Anything but "Z" needs a sign and at least two hour digits.
    if (zone.size() < 3 || (zone[0] != u'+' && zone[0] != u'-'))
        return std::nullopt;
    const int hours = digitsAt(zone, 1, 2);
    int minutes = 0;
    // Five characters means "+HHMM", six with a colon at index 3 means "+HH:MM", and three means
    // hours only.
    if (zone.size() == 5)
        minutes = digitsAt(zone, 3, 2);
    else if (zone.size() == 6 && zone[3] == u':')
        minutes = digitsAt(zone, 4, 2);
    else if (zone.size() != 3)
        return std::nullopt;
    // The -1 from digitsAt fails these checks, as does an hour over 23.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return std::nullopt;
    // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800.
    return (hours * 3600 + minutes * 60) * (zone[0] == u'-' ? -1 : 1);
}

} // namespace

// Hand-parsed: a page of rows carries thousands of these.
std::optional<QDateTime> parseBackendTimestamp(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':')
        return std::nullopt;
    // QDate takes -1, the mark of a non-digit here, as a valid year (1 BC).
    const int year = digitsAt(text, 0, 4);
    // Only the year needs this check; a bad month or day makes QDate invalid, which is caught
    // below.
    if (year < 0)
        return std::nullopt;
    const QDate date(year, digitsAt(text, 5, 2), digitsAt(text, 8, 2));

    qsizetype position = 19;
    int milliseconds = 0;
    // Index 19 exists, because the length check above requires at least 20 characters.
    if (text[position] == u'.') {
        const qsizetype start = ++position;
        // QChar::isDigit accepts non-ASCII digits too, so the code-point limit keeps the run to
        // '0'–'9'.
        while (position < text.size() && text[position].isDigit() && text[position].unicode() < 128)
            ++position;
        if (position == start)
            return std::nullopt;
        // Kept to milliseconds: "5" is 500, "123456" is 123.
        for (qsizetype i = start; i < start + 3; ++i)
            milliseconds = milliseconds * 10 + (i < position ? text[i].unicode() - u'0' : 0);
    }
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2), milliseconds);
    // Whatever follows the seconds or the fraction must be exactly an offset; trailing text fails.
    const std::optional<int> offset = offsetSeconds(text.sliced(position));
    if (!date.isValid() || !time.isValid() || !offset)
        return std::nullopt;
    // The text is local to its offset, so subtracting the offset gives UTC: "12:00:00+02:00"
    // becomes 10:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-*offset);
}

} // namespace velmo
