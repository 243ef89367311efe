#include "foundation/text/unicode_text.h"

#include "foundation/text/text_memo.h"

#include <QTextBoundaryFinder>

#include <array>

namespace velmo::text {

namespace {

bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// True when the first count code units are count characters: no surrogates,
// combining marks or CR LF pairs among them, and none starting right after.
bool isSimpleUpTo(const QString &text, qsizetype count)
{
    const qsizetype end = std::min(text.size(), count + 1);
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x0300 || c == u'\r')
            return false;
    }
    return true;
}

enum CaseFlag : quint8 {
    AsciiUpper = 1,
    // A surrogate, or a character outside ASCII that the mapping changes.
    CloserLook = 2,
};

// The flags of each UTF-16 code unit, built once. Qt's full mapping takes
// each character on its own, and a character outside ASCII that it changes
// either has a simple lower case or is U+0130 (the one with a longer lower
// case).
const std::array<quint8, 0x10000> &caseFlags()
{
    static const std::array<quint8, 0x10000> flags = [] {
        std::array<quint8, 0x10000> built{};
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= u'A' && c <= u'Z')
                built[c] = AsciiUpper;
            else if (c >= 0x80 && (QChar::isSurrogate(c) || c == 0x130 || QChar::toLower(c) != c))
                built[c] = CloserLook;
        }
        return built;
    }();
    return flags;
}

// Whether Qt's mapping leaves every character of text outside A-Z as it is.
bool changesOnlyAscii(const QString &text)
{
    const std::array<quint8, 0x10000> &flags = caseFlags();
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (!QChar::isSurrogate(c)) {
            if (flags[c] & CloserLook)
                return false;
            continue;
        }
        // Qt writes U+FFFD for an unpaired surrogate after the first
        // character it changes.
        if (!QChar::isHighSurrogate(c) || i + 1 == size || !data[i + 1].isLowSurrogate())
            return false;
        const char32_t codePoint = QChar::surrogateToUcs4(c, data[++i].unicode());
        if (QChar::toLower(codePoint) != codePoint)
            return false;
    }
    return true;
}

// Qt looks every character up in the Unicode tables, which the keyword tier
// would pay many times per message; most texts change in A-Z alone.
QString mappedToLower(const QString &text)
{
    const std::array<quint8, 0x10000> &flags = caseFlags();
    quint8 seen = 0;
    for (const QChar c : text)
        seen |= flags[c.unicode()];
    if ((seen & CloserLook) && !changesOnlyAscii(text))
        return text.toLower();
    if (!(seen & AsciiUpper))
        return text;
    QString lower = text;
    for (QChar &c : lower)
        c = QChar(char16_t(c.unicode() + (flags[c.unicode()] & AsciiUpper) * (u'a' - u'A')));
    return lower;
}

} // namespace

QString lowercased(const QString &text)
{
    thread_local TextMemo<QString> memo;
    return memo.get(text, [&text] { return mappedToLower(text); });
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

QString trimmedOfSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

qsizetype characterCount(const QString &text)
{
    if (isSimpleUpTo(text, text.size()))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more characters than code units
    if (isSimpleUpTo(text, count))
        return text.left(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QRegularExpression pattern(const QString &source, Case sensitivity)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (sensitivity == Case::Insensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(source, options);
}

} // namespace velmo::text
