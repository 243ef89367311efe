#include "backend/wire/away_reply_row.h"

#include <charconv>

namespace velmo {

namespace {

// The shortest decimal text that reads back as the same double, with ".0"
// after a whole number.
QString shortestSeconds(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString SupabaseService::AwayReplyRow::identity() const
{
    const double seconds = double(trigger_message_at.toMSecsSinceEpoch()) / 1000.0;
    return contact_key + QLatin1Char('|') + shortestSeconds(seconds) + QLatin1Char('|') + reason.value_or(status);
}

} // namespace velmo
