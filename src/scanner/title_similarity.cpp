/*
 * Scores how alike two titles are, for spotting near-duplicates. Titles are lowercased,
 * NFC-normalized and cut down to letters, marks and numbers, with one space between runs. Equal
 * results score 1; otherwise the score is the larger of an edit-distance ratio over grapheme
 * clusters and the share of longer words the two have in common. Characters are visited per
 * grapheme cluster, with a per-code-unit shortcut for plain text. Pairs that both hold number
 * tokens but share none are never near duplicates.
 */
#include "scanner/scan_dedup.h"

#include "extraction/text_terms.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanDedup {

namespace {

char32_t baseCodePoint(QStringView cluster)
{
    // A cluster that begins with a surrogate pair yields its full code point; any other yields its
    // first code unit, so the category tests look at the cluster's base character.
    if (cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return cluster.front().unicode();
}

// Below the combining marks, and without a carriage return (which joins a
// following line feed), every code unit is a character of its own; titles
// are mostly such text, and finding boundaries is the costly part otherwise.
bool simpleClusters(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
}

template<typename F>
void forEachCharacter(const QString &text, F &&visit)
{
    if (simpleClusters(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(QStringView(text).sliced(i, 1));
        return;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary gives -1 once the text is used up, which ends the loop.
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        visit(QStringView(text).sliced(start, end - start));
        start = end;
    }
}

bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isLetterMarkOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Each character as one number, so the edit distance compares numbers: a
// one-unit character is its code, any longer one gets a code past the
// Unicode range, shared through names by the two texts compared.
std::vector<char32_t> characterCodes(const QString &text, QHash<QStringView, char32_t> &names)
{
    std::vector<char32_t> codes;
    codes.reserve(size_t(text.size()));
    forEachCharacter(text, [&](QStringView character) {
        if (character.size() == 1) {
            codes.push_back(character.front().unicode());
            return;
        }
        const auto named = names.constFind(character);
        if (named != names.constEnd()) {
            codes.push_back(*named);
            return;
        }
        // Codes are handed out from 0x110000 upward in order of first sight, so the same cluster
        // gets the same code in both texts.
        const char32_t code = 0x110000 + char32_t(names.size());
        names.insert(character, code);
        codes.push_back(code);
    });
    return codes;
}

QSet<QString> spaceSeparatedWords(const QString &text)
{
    QSet<QString> words;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // Only words of three or more characters count, so short words such as "of" leave the
        // overlap unchanged.
        if (text::characterCount(word) > 2)
            words.insert(word);
    }
    return words;
}

} // namespace

QString normalizeTitle(const QString &title)
{
    const QString lowered = text::lowercased(title).normalized(QString::NormalizationForm_C);
    QString normalized;
    normalized.reserve(lowered.size());
    bool gap = false;
    forEachCharacter(lowered, [&](QStringView character) {
        const char32_t base = baseCodePoint(character);
        if (isBlank(base)) {
            // A gap is marked only after some kept character, so leading blanks vanish, and
            // trailing blanks add nothing because the space is written only before the next kept
            // character.
            gap = !normalized.isEmpty();
        } else if (isLetterMarkOrNumber(base)) {
            if (gap)
                normalized += u' ';
            gap = false;
            // Punctuation and symbols are dropped without marking a gap: "Hello,  World!" becomes
            // "hello world", but "e-mail" becomes "email".
            normalized += character;
        }
    });
    return normalized;
}

double levenshteinRatio(const QString &a, const QString &b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    QHash<QStringView, char32_t> names;
    const std::vector<char32_t> x = characterCodes(left, names);
    const std::vector<char32_t> y = characterCodes(right, names);
    // An empty side, even when both are empty, scores 0.
    if (x.empty() || y.empty())
        return 0;
    // Only two rows of the distance table are kept, swapped after each character of the left text.
    std::vector<qsizetype> previous(y.size() + 1);
    std::vector<qsizetype> current(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        previous[j] = qsizetype(j);
    for (size_t i = 1; i <= x.size(); ++i) {
        current[0] = qsizetype(i);
        for (size_t j = 1; j <= y.size(); ++j) {
            const qsizetype substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    const double distance = double(previous[y.size()]);
    // For "kitten" and "sitting" the distance is 3 and the longer length 7, giving 1 - 3/7 ≈
    // 0.571.
    return 1.0 - distance / double(std::max(x.size(), y.size()));
}

double wordOverlap(const QString &a, const QString &b)
{
    const QSet<QString> left = spaceSeparatedWords(a);
    const QSet<QString> right = spaceSeparatedWords(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    const qsizetype shared = QSet<QString>(left).intersect(right).size();
    // Dividing by the smaller set means one title whose words all appear in the other scores 1:
    // {meeting, friday} against {team, meeting, friday} gives 2/2.
    return double(shared) / double(std::min(left.size(), right.size()));
}

double similarity(const QString &a, const QString &b)
{
    const QString left = normalizeTitle(a);
    const QString right = normalizeTitle(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    if (left == right)
        return 1;
    return std::max(levenshteinRatio(left, right), wordOverlap(left, right));
}

QString bareTitle(const QString &title)
{
    // Strips a leading run of 1 to 40 characters free of dashes, followed by whitespace, a hyphen,
    // en dash or em dash, and whitespace: "Work — Book flights" becomes "Book flights".
    static const QRegularExpression namePrefix = text::pattern(u"^[^—–-]{1,40}?\\s[—–-]\\s"_s);
    const QRegularExpressionMatch found = namePrefix.match(title);
    return found.hasMatch() ? title.mid(found.capturedEnd()) : title;
}

bool isNearDuplicate(const QString &a, const QString &b)
{
    const QSet<QString> left = numberTokens(a);
    const QSet<QString> right = numberTokens(b);
    // Number tokens veto only when both titles hold some and none are shared; otherwise the
    // similarity score decides.
    if (!left.isEmpty() && !right.isEmpty() && !left.intersects(right))
        return false;
    return similarity(a, b) >= nearDuplicateThreshold;
}

} // namespace velmo::ScanDedup
