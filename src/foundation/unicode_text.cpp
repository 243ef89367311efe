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
    return text.toLower();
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
