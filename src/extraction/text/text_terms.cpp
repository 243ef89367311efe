#include "extraction/text/text_terms.h"

#include "foundation/text/text_memo.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace velmo::text {

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The scans below stand in for patterns that run per message. They give the
// patterns' results only on valid UTF-16: a pattern finds nothing in a text
// with an unpaired surrogate, so such a text still goes through the pattern.

// What the line break pattern's class holds.
constexpr std::array<char16_t, 7> lineBreakCharacters{u'\n', u'\r', u'\v', u'\f', 0x85, 0x2028, 0x2029};
constexpr std::array<char16_t, 3> sentenceEndCharacters{u'.', u'!', u'?'};

// What "\s" matches with Unicode properties on: the line breaks, the
// horizontal blanks PCRE2 lists and the space separators (all listed here).
bool isPatternSpace(char16_t c)
{
    switch (c) {
    case 0x09:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return (c >= 0x2000 && c <= 0x200A)
            || std::find(lineBreakCharacters.begin(), lineBreakCharacters.end(), c) != lineBreakCharacters.end();
    }
}

// Whether each UTF-16 code unit is a blank to the pattern, built once: a
// lookup per character is the cheapest test there is.
const std::array<bool, 0x10000> &patternSpaces()
{
    static const std::array<bool, 0x10000> spaces = [] {
        std::array<bool, 0x10000> built{};
        for (char32_t c = 0; c < 0x10000; ++c)
            built[c] = isPatternSpace(char16_t(c));
        return built;
    }();
    return spaces;
}

// The places of any of a few characters in a text, in order, found through
// Qt's search (much faster than a look at every character); each
// character's next place is searched anew only once the walk has passed it.
template <std::size_t Count>
class CharacterWalk
{
public:
    CharacterWalk(QStringView text, const std::array<char16_t, Count> &characters)
        : m_text(text)
        , m_characters(characters)
    {
        for (std::size_t k = 0; k < Count; ++k)
            m_places[k] = m_text.indexOf(QChar(m_characters[k]));
    }

    // The first place at or after from, or -1.
    qsizetype next(qsizetype from)
    {
        qsizetype first = -1;
        for (std::size_t k = 0; k < Count; ++k) {
            if (m_places[k] >= 0 && m_places[k] < from)
                m_places[k] = m_text.indexOf(QChar(m_characters[k]), from);
            if (m_places[k] >= 0 && (first < 0 || m_places[k] < first))
                first = m_places[k];
        }
        return first;
    }

private:
    QStringView m_text;
    std::array<char16_t, Count> m_characters;
    std::array<qsizetype, Count> m_places{};
};

// What a text holds, to rule phrases out before searching for them: its
// characters and its pairs of adjacent characters, each character by the low
// bits of its code unit (so a bit stands for several characters, which only
// rules out less).
struct TextSketch
{
    std::bitset<128> characters;
    std::bitset<4096> pairs;
};

std::size_t pairIndex(QChar first, QChar second)
{
    return (std::size_t(first.unicode() & 0x3F) << 6) | (second.unicode() & 0x3F);
}

TextSketch sketchOf(const QString &text)
{
    TextSketch sketch;
    QChar previous;
    bool first = true;
    for (const QChar c : text) {
        sketch.characters[c.unicode() & 0x7F] = true;
        if (!first)
            sketch.pairs[pairIndex(previous, c)] = true;
        previous = c;
        first = false;
    }
    return sketch;
}

// False only when text cannot contain phrase: a phrase in the text puts its
// first and last pairs (or its one character) there.
bool mayContain(const TextSketch &sketch, QStringView phrase)
{
    const QChar *const c = phrase.data();
    const qsizetype size = phrase.size();
    if (size == 0)
        return true;
    if (size == 1)
        return sketch.characters[c[0].unicode() & 0x7F];
    return sketch.pairs[pairIndex(c[0], c[1])] && sketch.pairs[pairIndex(c[size - 2], c[size - 1])];
}

const QRegularExpression &lineBreakPattern()
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]+"));
    return lineBreaks;
}

} // namespace

QStringList words(const QString &text)
{
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool space = text.at(i).isSpace();
        if (!space && start < 0) {
            start = i;
        } else if (space && start >= 0) {
            result.append(text.mid(start, i - start));
            start = -1;
        }
    }
    if (start >= 0)
        result.append(text.mid(start));
    return result;
}

qsizetype wordCount(const QString &text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QStringList letterDigitWords(const QString &text)
{
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        const char32_t c = nextCodePoint(text, i);
        if (QChar::isLetterOrNumber(c)) {
            if (start < 0)
                start = at;
        } else if (!isMark(c) && start >= 0) {
            result.append(text.mid(start, at - start));
            start = -1;
        }
    }
    if (start >= 0)
        result.append(text.mid(start));
    return result;
}

qsizetype letterDigitWordCount(const QString &text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (QChar::isLetterOrNumber(c)) {
            if (!inWord)
                ++count;
            inWord = true;
        } else if (!isMark(c)) {
            inWord = false;
        }
    }
    return count;
}

QStringList lines(const QString &text)
{
    if (!QStringView(text).isValidUtf16())
        return text.split(lineBreakPattern(), Qt::SkipEmptyParts);
    CharacterWalk walk(QStringView(text), lineBreakCharacters);
    QStringList result;
    qsizetype start = 0;
    for (qsizetype at = walk.next(0); at >= 0; at = walk.next(at + 1)) {
        if (at > start)
            result.append(text.mid(start, at - start));
        start = at + 1;
    }
    if (start < text.size())
        result.append(text.mid(start));
    return result;
}

QString breakAtSentenceEnds(const QString &text)
{
    if (!QStringView(text).isValidUtf16()) {
        static const QRegularExpression sentenceEnd = pattern(QStringLiteral(u"(?<=[.!?])\\s+"));
        QString broken = text;
        broken.replace(sentenceEnd, QStringLiteral(u"\n"));
        return broken;
    }
    const std::array<bool, 0x10000> &spaces = patternSpaces();
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    CharacterWalk walk(QStringView(text), sentenceEndCharacters);
    QString broken;
    qsizetype copied = 0; // text before this index is in broken already
    qsizetype from = 0;
    for (qsizetype at = walk.next(0); at >= 0; at = walk.next(from)) {
        // A break starts right after the end when a blank follows it.
        from = at + 1;
        if (from == size || !spaces[data[from].unicode()])
            continue;
        qsizetype runEnd = from + 1;
        while (runEnd < size && spaces[data[runEnd].unicode()])
            ++runEnd;
        broken.append(QStringView(text).sliced(copied, from - copied));
        broken.append(QLatin1Char('\n'));
        copied = runEnd;
        from = runEnd;
    }
    if (copied == 0)
        return text;
    broken.append(QStringView(text).sliced(copied));
    return broken;
}

QStringList sentences(const QString &trimmedText)
{
    // The preamble and the notice title both want the same message's.
    thread_local TextMemo<QStringList> memo;
    return memo.get(trimmedText, [&trimmedText] {
        QStringList result;
        for (const QString &line : lines(breakAtSentenceEnds(trimmedText))) {
            const QString sentence = trimmedOfSpaces(line);
            if (!sentence.isEmpty())
                result.append(sentence);
        }
        return result;
    });
}

bool containsAny(const QString &text, std::span<const QStringView> phrases)
{
    thread_local TextMemo<TextSketch> memo;
    const TextSketch &sketch = memo.get(text, [&text] { return sketchOf(text); });
    for (const QStringView phrase : phrases) {
        if (mayContain(sketch, phrase) && text.contains(phrase))
            return true;
    }
    return false;
}

bool startsWithAny(const QString &text, std::span<const QStringView> prefixes)
{
    for (const QStringView prefix : prefixes) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

QString literalAlternation(std::span<const QStringView> words)
{
    QStringList escaped;
    escaped.reserve(words.size());
    for (const QStringView word : words)
        escaped.append(QRegularExpression::escape(word));
    return QStringLiteral("(?:") + escaped.join(QLatin1Char('|')) + QLatin1Char(')');
}

QString patternAlternation(std::span<const QStringView> patterns)
{
    QStringList parts;
    parts.reserve(patterns.size());
    for (const QStringView part : patterns)
        parts.append(QStringLiteral("(?:") + part.toString() + QLatin1Char(')'));
    return QStringLiteral("(?:") + parts.join(QLatin1Char('|')) + QLatin1Char(')');
}

} // namespace velmo::text
