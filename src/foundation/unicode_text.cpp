#include "foundation/unicode_text.h"

#include <QTextBoundaryFinder>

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

} // namespace

QString lowercased(const QString &text)
{
    // Qt looks every character up in the Unicode tables, which the keyword
    // tier would pay many times per message. The mapping takes each character
    // on its own, and a character outside ASCII that it changes either has a
    // simple lower case or is U+0130 (the one with a longer lower case): only
    // a text holding such a character goes to Qt; in the rest just A-Z change.
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    qsizetype firstUpper = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x80) {
            if (firstUpper < 0 && c >= u'A' && c <= u'Z')
                firstUpper = i;
            continue;
        }
        char32_t codePoint = c;
        if (QChar::isSurrogate(c)) {
            // Qt writes U+FFFD for an unpaired surrogate after the first
            // character it changes; such a text is left to Qt whole.
            if (!QChar::isHighSurrogate(c) || i + 1 == size || !data[i + 1].isLowSurrogate())
                return text.toLower();
            codePoint = QChar::surrogateToUcs4(c, data[++i].unicode());
        }
        if (codePoint == 0x130 || QChar::toLower(codePoint) != codePoint)
            return text.toLower();
    }
    if (firstUpper < 0)
        return text;
    QString lower = text;
    QChar *const out = lower.data();
    for (qsizetype i = firstUpper; i < size; ++i) {
        const char16_t c = out[i].unicode();
        if (c >= u'A' && c <= u'Z')
            out[i] = QChar(char16_t(c + (u'a' - u'A')));
    }
    return lower;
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
