#include "extraction/text_terms.h"

#include "foundation/text_memo.h"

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
bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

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
        return isLineBreak(c) || (c >= 0x2000 && c <= 0x200A);
    }
}

bool isSentenceEnd(char16_t c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

enum CharClass : quint8 {
    LineBreak = 1,
    PatternSpace = 2,
    SentenceEnd = 4,
};

// The classes of each UTF-16 code unit, built once: a lookup per character
// is the cheapest test there is.
const std::array<quint8, 0x10000> &charClasses()
{
    static const std::array<quint8, 0x10000> classes = [] {
        std::array<quint8, 0x10000> built{};
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char16_t unit = char16_t(c);
            built[c] = (isLineBreak(unit) ? LineBreak : 0) | (isPatternSpace(unit) ? PatternSpace : 0)
                | (isSentenceEnd(unit) ? SentenceEnd : 0);
        }
        return built;
    }();
    return classes;
}

// The classes that occur in text.
quint8 classesIn(const QString &text)
{
    const std::array<quint8, 0x10000> &classes = charClasses();
    quint8 seen = 0;
    for (const QChar c : text)
        seen |= classes[c.unicode()];
    return seen;
}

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
    if (!(classesIn(text) & LineBreak))
        return text.isEmpty() ? QStringList() : QStringList{text};
    const std::array<quint8, 0x10000> &classes = charClasses();
    QStringList result;
    qsizetype start = 0;
    qsizetype i = 0;
    for (const QChar c : text) {
        if (classes[c.unicode()] & LineBreak) {
            if (i > start)
                result.append(text.mid(start, i - start));
            start = i + 1;
        }
        ++i;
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
    if ((classesIn(text) & (SentenceEnd | PatternSpace)) != (SentenceEnd | PatternSpace))
        return text;
    const std::array<quint8, 0x10000> &classes = charClasses();
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    QString broken;
    qsizetype copied = 0; // text before this index is in broken already
    for (qsizetype i = 1; i < size; ++i) {
        if (!(classes[data[i - 1].unicode()] & SentenceEnd) || !(classes[data[i].unicode()] & PatternSpace))
            continue;
        qsizetype end = i + 1;
        while (end < size && (classes[data[end].unicode()] & PatternSpace))
            ++end;
        broken.append(QStringView(text).sliced(copied, i - copied));
        broken.append(QLatin1Char('\n'));
        copied = end;
        i = end; // the character at end is no blank, so no break starts there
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
