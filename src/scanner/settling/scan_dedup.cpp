/*
 * Tests whether a new title already exists among the user's reminders, using sets of number runs
 * and of significant words. numberTokens walks the text one user-perceived character at a time, or
 * one code unit at a time when detail::simpleClusters allows it. Its result and significantWords
 * feed the number guard and the word-ratio test in matchesExistingReminder.
 */
#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/title_measure_p.h"

#include "extraction/text/text_terms.h"

#include <QTextBoundaryFinder>

namespace velmo::ScanDedup {

namespace {

// A user-perceived character is a number when its base character is one.
bool isNumberCharacter(QStringView cluster)
{
    // Only the base character decides, and any following combining mark is ignored. A surrogate
    // pair is joined first so characters outside the BMP are classed by their real code point.
    char32_t first = cluster.front().unicode();
    if (cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    const QChar::Category category = QChar::category(first);
    return category == QChar::Number_DecimalDigit || category == QChar::Number_Letter
        || category == QChar::Number_Other;
}

bool shareAny(const QSet<QString> &a, const QSet<QString> &b)
{
    // The loop runs over the smaller set, so its length is bounded by that set.
    const QSet<QString> &smaller = a.size() <= b.size() ? a : b;
    const QSet<QString> &larger = a.size() <= b.size() ? b : a;
    for (const QString &item : smaller) {
        if (larger.contains(item))
            return true;
    }
    return false;
}

} // namespace

QSet<QString> numberTokens(const QString &text)
{
    QSet<QString> tokens;
    if (detail::simpleClusters(text)) {
        qsizetype runStart = -1;
        // Each code unit is its own character here. The loop runs one past the end so that a run
        // reaching the end is closed when i equals the size.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool number = i < text.size() && isNumberCharacter(QStringView(text).sliced(i, 1));
            if (number && runStart < 0) {
                runStart = i;
            } else if (!number && runStart >= 0) {
                tokens.insert(text.mid(runStart, i - runStart));
                runStart = -1;
            }
        }
        return tokens;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype runStart = -1;
    qsizetype start = 0;
    // Each boundary ends one cluster. A run closes at the start of the first non-number cluster,
    // and a run still open at the end is closed after the loop.
    for (qsizetype end = clusters.toNextBoundary(); end >= 0; end = clusters.toNextBoundary()) {
        const bool number = isNumberCharacter(QStringView(text).sliced(start, end - start));
        if (number && runStart < 0) {
            runStart = start;
        } else if (!number && runStart >= 0) {
            tokens.insert(text.mid(runStart, start - runStart));
            runStart = -1;
        }
        start = end;
    }
    if (runStart >= 0)
        tokens.insert(text.mid(runStart));
    return tokens;
}

QSet<QString> significantWords(const QString &text)
{
    QSet<QString> words;
    for (const QString &word : text::letterDigitWords(text::lowercased(text))) {
        if (text::characterCount(word) > 2)
            words.insert(word);
    }
    return words;
}

bool matchesExistingReminder(const QString &title, const QStringList &reminderTitles)
{
    const QSet<QString> titleWords = significantWords(title);
    // Fewer than 2 significant words never matches, so a single shared word cannot give a ratio of
    // 1.
    if (titleWords.size() < 2)
        return false;
    const QSet<QString> titleNumbers = numberTokens(title);
    for (const QString &reminder : reminderTitles) {
        const QSet<QString> reminderWords = significantWords(reminder);
        if (reminderWords.isEmpty())
            continue;
        const QSet<QString> reminderNumbers = numberTokens(reminder);
        // Numbers act as a veto only when both sides have some and none of them is shared.
        if (!titleNumbers.isEmpty() && !reminderNumbers.isEmpty() && !shareAny(titleNumbers, reminderNumbers))
            continue;
        const qsizetype shared = QSet<QString>(titleWords).intersect(reminderWords).size();
        // Divided by the larger set, so both titles must mostly agree. Example: 9 shared of 10 and
        // 10 gives 0.9, a match; 9 shared of 10 and 11 gives about 0.818, no match.
        const double ratio = double(shared) / double(std::max(titleWords.size(), reminderWords.size()));
        if (ratio >= reminderMatchThreshold)
            return true;
    }
    return false;
}

} // namespace velmo::ScanDedup
