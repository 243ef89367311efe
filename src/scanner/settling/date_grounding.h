#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Keeps the date the judge proposed only when the unit's text gives a reason
// to have a date at all: the date-phrase parser finds a day in it (relative to
// the current time), it contains a day word (as a plain substring, so "maybe"
// counts for "may"), or it holds a day-and-month number such as "3/14". The
// judged date itself is never compared with the text, and a time alone is no
// reason. None for an absent or empty date.
std::optional<QString> groundedDate(const std::optional<QString> &date, const QString &text);

} // namespace velmo
