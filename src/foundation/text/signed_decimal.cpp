/*
 * Parses a trimmed decimal with an optional sign into 64 bits; the 32-bit parser reuses the 64-bit
 * one and then rejects anything outside the qint32 range.
 */
#include "foundation/text/signed_decimal.h"

#include <limits>

namespace velmo {

std::optional<qint64> parseSignedDecimal64(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // This stops before value * 10 - digit would fall below the minimum, so the running value
        // never overflows.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // Only a negative number can reach the minimum. "-9223372036854775808" parses, but
        // "9223372036854775808" fails here because negating it would overflow.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<qint32> parseSignedDecimal32(QStringView text)
{
    const std::optional<qint64> value = parseSignedDecimal64(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

} // namespace velmo
