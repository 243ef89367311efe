/*
 * Turns a feed's raw description into a short plain summary. It trims the text, strips tags and a
 * few entities, and finds the earliest place where any of four cut patterns matches past that
 * pattern's own starting character. It keeps the text before that point and shortens anything
 * still over 180 characters to 177 plus an ellipsis. The cut patterns are built once and shared by
 * every call.
 */
#include "feeds/clean_news_summary.h"

#include "foundation/text/unicode_text.h"

#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Both counts are in user-perceived characters: 177 kept plus the one-character ellipsis gives at
// most 178, within the limit.
constexpr qsizetype maxCharacters = 180;
constexpr qsizetype keptBeforeEllipsis = 177;

// A pattern that ends the summary where it matches, searched only from its fromCharacter-th
// character on, so a match inside the opening cannot cut it.
struct CutPattern
{
    QRegularExpression pattern;
    qsizetype fromCharacter;
};

const std::array<CutPattern, 4> &cutPatterns()
{
    // The order of the entries does not decide anything: the earliest match among all four wins.
    static const std::array<CutPattern, 4> patterns{{
        {text::pattern(u"follow (our|the|us|along|updates|live|breaking)\\b"_s, text::Case::Insensitive), 0},
        {text::pattern(u"(news )?live blog|live updates?\\b|sign up (for|to)|get our breaking|continue reading"_s,
                       text::Case::Insensitive),
         0},
        // A sentence end: the punctuation stays with the kept text.
        {text::pattern(u"(?<=[a-z0-9\u201D\u2019)][.!?])\\s"_s), 15},
        // A capitalised word glued to a lower-case one, as where a teaser
        // runs into its link text.
        {text::pattern(u"(?<=[a-z]{4})(?=[A-Z][a-z])"_s), 40},
    }};
    return patterns;
}

} // namespace

std::optional<QString> cleanNewsSummary(const std::optional<QString> &description)
{
    if (!description)
        return std::nullopt;
    QString text = text::trimmed(*description);
    if (text.isEmpty())
        return std::nullopt;

    // Only four entities are decoded. Any other lower-case named entity is dropped, and numeric
    // ones other than &#39; stay as written.
    static const QRegularExpression tags(u"<[^>]+>"_s);
    static const QRegularExpression otherEntities(u"&[a-z]+;"_s);
    text.remove(tags);
    text.replace(u"&amp;"_s, u"&"_s);
    text.replace(u"&#39;"_s, u"'"_s);
    text.replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&nbsp;"_s, u" "_s);
    text.remove(otherEntities);
    // Trimmed again because the removals and &nbsp; can leave blanks at either end.
    text = text::trimmed(text);
    const qsizetype characters = text::characterCount(text);
    if (characters < 3)
        return std::nullopt;

    // Starting at the full size means that with no match the whole text is kept.
    qsizetype cut = text.size();
    for (const CutPattern &cutPattern : cutPatterns()) {
        // A text shorter than a pattern's start is not searched with it; for example, a
        // 30-character text skips the 40-character glue test.
        if (characters < cutPattern.fromCharacter)
            continue;
        // firstCharacters counts grapheme clusters, so its UTF-16 size is the offset where the
        // search begins; for 15 ASCII characters that offset is 15.
        const qsizetype from = text::firstCharacters(text, cutPattern.fromCharacter).size();
        const QRegularExpressionMatch match = cutPattern.pattern.match(text, from);
        if (match.hasMatch() && match.capturedStart() < cut)
            cut = match.capturedStart();
    }
    text = text::trimmed(text.left(cut));

    if (text::characterCount(text) > maxCharacters)
        text = text::trimmedOfSpaces(text::firstCharacters(text, keptBeforeEllipsis)) + u'\u2026';
    // Empty when a prompt pattern matches at the very start, as in a text opening with "Follow
    // us".
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace velmo
