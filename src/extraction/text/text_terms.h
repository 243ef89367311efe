#pragma once

#include "foundation/text/unicode_text.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// The text terms every verdict builder shares, over the basics of
// foundation/unicode_text.h; line breaks are the Unicode newline characters.
namespace velmo::text {

// Runs of non-whitespace separated by whitespace (line breaks included).
QStringList words(const QString &text);
qsizetype wordCount(const QString &text);

// Maximal runs of letters and digits; a combining mark stays with the
// character it follows.
QStringList letterDigitWords(const QString &text);
// letterDigitWords(text).size(), without building the words.
qsizetype letterDigitWordCount(const QString &text);

// Pieces of the text at line breaks, empty pieces dropped.
QStringList lines(const QString &text);

// Each run of whitespace right after ".", "!" or "?" replaced by one "\n".
QString breakAtSentenceEnds(const QString &text);

// The sentences of a trimmed text: it breaks after ".", "!" or "?" followed by
// whitespace and at line breaks; each piece trimmed of blanks, empty ones
// dropped.
QStringList sentences(const QString &trimmedText);

bool containsAny(const QString &text, std::span<const QStringView> phrases);
bool startsWithAny(const QString &text, std::span<const QStringView> prefixes);

// One alternation "(?:a|b|...)" of literal words.
QString literalAlternation(std::span<const QStringView> words);
// One alternation "(?:a|b|...)" of patterns.
QString patternAlternation(std::span<const QStringView> patterns);

} // namespace velmo::text
