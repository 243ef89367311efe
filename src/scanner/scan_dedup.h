#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace velmo::ScanDedup {

// Word overlap at which a title counts as an existing reminder.
inline constexpr double reminderMatchThreshold = 0.9;

// The maximal runs of number characters (decimal digits, other digits,
// numerals, fractions such as "½") in the text as given: "Pay 1,200 by 5/3"
// gives 1, 200, 5 and 3. A combining mark stays with the number it follows.
QSet<QString> numberTokens(const QString &text);

// The lowercased text cut at every character that is neither a letter nor a
// number, keeping pieces of more than 2 characters.
QSet<QString> significantWords(const QString &text);

// Whether the title is already one of the user's reminders: it has at least 2
// significant words, and for some reminder title with any, the shared words
// make up at least 0.9 of the larger set. A reminder whose numbers share
// none with the title's is never a match ("pay 200 rent" is not "pay 300
// rent"); a number only one side has counts as an ordinary word.
bool matchesExistingReminder(const QString &title, const QStringList &reminderTitles);

} // namespace velmo::ScanDedup
