#include "extraction/text_terms.h"

namespace velmo::text {

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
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

QStringList lines(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]+"));
    return text.split(lineBreaks, Qt::SkipEmptyParts);
}

QStringList sentences(const QString &trimmedText)
{
    static const QRegularExpression sentenceEnd = pattern(QStringLiteral(u"(?<=[.!?])\\s+"));
    QString broken = trimmedText;
    broken.replace(sentenceEnd, QStringLiteral(u"\n"));
    QStringList result;
    for (const QString &line : lines(broken)) {
        const QString sentence = trimmedOfSpaces(line);
        if (!sentence.isEmpty())
            result.append(sentence);
    }
    return result;
}

bool containsAny(const QString &text, std::span<const QStringView> phrases)
{
    for (const QStringView phrase : phrases) {
        if (text.contains(phrase))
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
