#pragma once

#include <QRegularExpression>
#include <QString>

// The Unicode-aware text basics every layer shares. Lengths count
// user-perceived characters (grapheme clusters); blanks are spaces, tabs and
// the other Unicode space separators.
namespace velmo::text {

// The full Unicode lower-case mapping of the whole text.
QString lowercased(const QString &text);

// Without leading and trailing whitespace and line breaks.
QString trimmed(const QString &text);
// Without leading and trailing blanks; line breaks stay.
QString trimmedOfSpaces(const QString &text);

qsizetype characterCount(const QString &text);
// The first count characters; a shorter text whole.
QString firstCharacters(const QString &text, qsizetype count);

enum class Case { Sensitive, Insensitive };

// A pattern with Unicode-aware \b, \w, \d and \s.
QRegularExpression pattern(const QString &source, Case sensitivity = Case::Sensitive);

// The code point at index, which then moves past it; an unpaired surrogate is
// a code point of its own.
inline char32_t nextCodePoint(const QString &text, qsizetype &index)
{
    const QChar *const data = text.constData(); // the caller keeps index below text.size()
    const QChar first = data[index++];
    if (first.isHighSurrogate() && index < text.size() && data[index].isLowSurrogate())
        return QChar::surrogateToUcs4(first, data[index++]);
    return first.unicode();
}

// The code point ending before end, which then moves before it; an unpaired
// surrogate is a code point of its own. For reading a text from its end.
inline char32_t previousCodePoint(const QString &text, qsizetype &end)
{
    const QChar *const data = text.constData(); // the caller keeps end above 0
    const QChar last = data[--end];
    if (last.isLowSurrogate() && end > 0 && data[end - 1].isHighSurrogate())
        return QChar::surrogateToUcs4(data[--end], last);
    return last.unicode();
}

// A search anywhere in the text.
inline bool matches(const QRegularExpression &pattern, const QString &text)
{
    return pattern.match(text).hasMatch();
}

} // namespace velmo::text
