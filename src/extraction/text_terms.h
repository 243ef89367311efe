#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// The text terms every verdict builder shares. Lengths count user-perceived
// characters (grapheme clusters); blanks are spaces, tabs and the other Unicode
// space separators; line breaks are the Unicode newline characters.
namespace velmo::text {

// The full Unicode lower-case mapping of the whole text.
QString lowercased(const QString &text);

// Without leading and trailing whitespace and line breaks.
QString trimmed(const QString &text);
// Without leading and trailing blanks; line breaks stay.
QString trimmedOfSpaces(const QString &text);

// Runs of non-whitespace separated by whitespace (line breaks included).
QStringList words(const QString &text);
qsizetype wordCount(const QString &text);

// Maximal runs of letters and digits; a combining mark stays with the
// character it follows.
QStringList letterDigitWords(const QString &text);

// Pieces of the text at line breaks, empty pieces dropped.
QStringList lines(const QString &text);

// The sentences of a trimmed text: it breaks after ".", "!" or "?" followed by
// whitespace and at line breaks; each piece trimmed of blanks, empty ones
// dropped.
QStringList sentences(const QString &trimmedText);

qsizetype characterCount(const QString &text);
// The first count characters; a shorter text whole.
QString firstCharacters(const QString &text, qsizetype count);

bool containsAny(const QString &text, std::span<const QStringView> phrases);
bool startsWithAny(const QString &text, std::span<const QStringView> prefixes);

enum class Case { Sensitive, Insensitive };

// A pattern with Unicode-aware \b, \w, \d and \s.
QRegularExpression pattern(const QString &source, Case sensitivity = Case::Sensitive);
// One alternation "(?:a|b|...)" of literal words.
QString literalAlternation(std::span<const QStringView> words);
// One alternation "(?:a|b|...)" of patterns.
QString patternAlternation(std::span<const QStringView> patterns);

// The code point at index, which then moves past it; an unpaired surrogate is
// a code point of its own.
inline char32_t nextCodePoint(const QString &text, qsizetype &index)
{
    const QChar first = text.at(index++);
    if (first.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(index++));
    return first.unicode();
}

// A search anywhere in the text.
inline bool matches(const QRegularExpression &pattern, const QString &text)
{
    return pattern.match(text).hasMatch();
}

} // namespace velmo::text
