#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The name a sent text opens with ("Sam, can you send the deck?" gives Sam):
// one or two capitalised, letters-only words of at most 24 characters before
// the first comma, after at most one greeting ("hey ", "hi ", "hello ",
// "yo "). Absent otherwise.
std::optional<QString> leadingAddresseeName(const QString &text);

// The text before its first "?", ".", "!" or line feed; the whole text when it
// has none. A CR LF pair is one character and ends nothing.
QString cutAtSentenceEnd(const QString &text);

} // namespace velmo
