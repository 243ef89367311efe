#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The day ("yyyy-MM-dd") and the time of day ("HH:mm") a phrase names; either
// may be missing.
struct DatePhrase
{
    std::optional<QString> day;
    std::optional<QString> time;

    friend bool operator==(const DatePhrase &, const DatePhrase &) = default;
};

// Reads the day and clock time an English text names ("tomorrow at 7",
// "next friday 3:30pm", "12/25", "this evening") relative to reference, in the
// current clock's time zone. Never fails; a text without such words gives
// neither.
DatePhrase parseDatePhrase(const QString &phrase, const QDateTime &reference);

// The helpers below take the padded, lower-cased working text
// (" " + lower-cased phrase + " ").

// A month/day date such as "12/25" or "3-4", moved to next year when it lies
// before the reference day.
std::optional<QDate> parseSlashDate(const QString &paddedText, const QDateTime &reference);

// The weekday named first in the text, numbered Sunday 1 to Saturday 7.
std::optional<int> findWeekday(const QString &paddedText);

// The first clock time written in the text, as "HH:mm" (hours and minutes as
// written, not checked against the clock's ranges).
std::optional<QString> parseClockTime(const QString &paddedText);

// The whole first match followed by each capture group (empty for a group that
// took no part); none when the pattern is invalid or does not match.
std::optional<QStringList> regexFirstMatchGroups(const QRegularExpression &pattern, const QString &text);

} // namespace velmo
