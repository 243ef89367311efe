/*
 * Pulls two things from a sent text without any model: the name it opens with and its first
 * sentence. Greeting skipping and sentence cutting step by grapheme cluster and the name test by
 * code point, so surrogate pairs and combining marks are not split apart.
 */
#include "extraction/outbound/sent_text_parsing.h"

#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/text/text_terms.h"

#include <QTextBoundaryFinder>

#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Compared with the lowercased text, and each carries its space, so "hey," or "heya" is not taken
// as a greeting.
constexpr std::array<QStringView, 4> addresseeGreetings{u"hey ", u"hi ", u"hello ", u"yo "};
constexpr qsizetype longestName = 24;

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Starts with an upper-case letter and holds only letters (with their
// combining marks).
bool isCapitalisedWord(const QString &piece)
{
    qsizetype index = 0;
    const char32_t first = text::nextCodePoint(piece, index);
    if (!QChar::isUpper(first) || !QChar::isLetter(first))
        return false;
    while (index < piece.size()) {
        const char32_t c = text::nextCodePoint(piece, index);
        if (!QChar::isLetter(c) && !isMark(c))
            return false;
    }
    return true;
}

bool isTerminator(QStringView character)
{
    return character == u"?" || character == u"." || character == u"!" || character == u"\n";
}

} // namespace

std::optional<QString> leadingAddresseeName(const QString &text)
{
    QString rest = text::trimmedOfSpaces(text);
    const QString lowered = text::lowercased(rest);
    for (const QStringView greeting : addresseeGreetings) {
        if (lowered.startsWith(greeting)) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
            qsizetype end = 0;
            for (qsizetype i = 0; i < greeting.size() && end >= 0; ++i)
                end = finder.toNextBoundary();
            // A negative boundary means the text ran out of graphemes before the greeting's
            // length, leaving nothing to test.
            rest = end < 0 ? QString() : rest.mid(end);
            break;
        }
    }
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const QString candidate = text::trimmedOfSpaces(rest.left(comma));
    const QStringList pieces = ledger_text::spacePieces(candidate);
    // At most two pieces and 24 characters: "Coach," passes, while "Dear Team Leader," has three
    // pieces and fails.
    if (pieces.isEmpty() || pieces.size() >= 3 || text::characterCount(candidate) > longestName)
        return std::nullopt;
    for (const QString &piece : pieces) {
        if (!isCapitalisedWord(piece))
            return std::nullopt;
    }
    return candidate;
}

QString cutAtSentenceEnd(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // A terminator counts only as a whole grapheme, so a CR LF pair, being one grapheme, ends
    // nothing.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (isTerminator(QStringView(text).sliced(start, end - start)))
            return text.left(start);
        start = end;
    }
    return text;
}

} // namespace velmo
