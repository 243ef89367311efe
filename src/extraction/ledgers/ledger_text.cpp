/*
 * Grapheme-aware text helpers for the ledgers: splitting text into user-perceived characters,
 * trimming a set of characters, splitting on spaces, upper-casing the first character and capping
 * the length with an ellipsis.
 */
#include "extraction/ledgers/ledger_text_p.h"

#include "extraction/text/text_terms.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace velmo::ledger_text {

QStringList characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // A boundary that is not above zero ends the loop, so an empty text gives an empty list.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

QString trimmedOf(const QString &text, QStringView set)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && set.contains(text.at(begin)))
        ++begin;
    // The back scan stops at begin, so a text made only of set characters gives an empty string.
    while (end > begin && set.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QStringList spacePieces(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

QString capitalizedFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // The upper-case form can be longer than the character, e.g. "ß" becomes "SS".
    return text.left(end).toUpper() + text.mid(end);
}

QString cappedWithEllipsis(const QString &text, qsizetype limit)
{
    if (text::characterCount(text) <= limit)
        return text;
    // Trimming after the cut drops a blank left before the ellipsis: limit 5 on "abcd efgh" keeps
    // "abcd " and gives "abcd…".
    return text::trimmedOfSpaces(text::firstCharacters(text, limit)) + u"…"_s;
}

} // namespace velmo::ledger_text
