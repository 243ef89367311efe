#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/title_measure_p.h"

#include "extraction/text/text_terms.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanDedup {

namespace {

char32_t baseCodePoint(QStringView cluster)
{
    if (cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return cluster.front().unicode();
}

// The edit distance of two texts without long characters, a 64-row block of
// the distance table per machine word, all rows of a column at once (Myers'
// bit-vector method with Hyyrö's carries between blocks).
int bitParallelDistance(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text)
{
    const size_t m = pattern.size();
    const size_t words = (m + 63) / 64;
    // Which pattern positions hold a character, per word: a table for the
    // first 256 codes, a short list for the rest.
    std::vector<uint64_t> low(256 * words, 0);
    std::vector<char32_t> highCodes;
    std::vector<uint64_t> high;
    for (size_t i = 0; i < m; ++i) {
        const char32_t c = pattern[i];
        const uint64_t bit = uint64_t(1) << (i % 64);
        if (c < 256) {
            low[c * words + i / 64] |= bit;
            continue;
        }
        auto known = std::find(highCodes.begin(), highCodes.end(), c);
        size_t index = size_t(known - highCodes.begin());
        if (known == highCodes.end()) {
            highCodes.push_back(c);
            high.resize(high.size() + words, 0);
        }
        high[index * words + i / 64] |= bit;
    }
    const std::vector<uint64_t> none(words, 0);
    const auto matches = [&](char32_t c) -> const uint64_t * {
        if (c < 256)
            return &low[c * words];
        const auto known = std::find(highCodes.begin(), highCodes.end(), c);
        return known == highCodes.end() ? none.data() : &high[size_t(known - highCodes.begin()) * words];
    };

    std::vector<uint64_t> vp(words, ~uint64_t(0));
    std::vector<uint64_t> vn(words, 0);
    const uint64_t last = uint64_t(1) << ((m - 1) % 64);
    int distance = int(m);
    for (const char32_t c : text) {
        const uint64_t *eq = matches(c);
        uint64_t hpCarry = 1;
        uint64_t hnCarry = 0;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t x = eq[w] | hnCarry;
            const uint64_t d0 = (((x & vp[w]) + vp[w]) ^ vp[w]) | x | vn[w];
            uint64_t hp = vn[w] | ~(d0 | vp[w]);
            uint64_t hn = d0 & vp[w];
            if (w + 1 == words) {
                distance += (hp & last) ? 1 : 0;
                distance -= (hn & last) ? 1 : 0;
            }
            const uint64_t hpOut = hp >> 63;
            const uint64_t hnOut = hn >> 63;
            hp = (hp << 1) | hpCarry;
            hn = (hn << 1) | hnCarry;
            hpCarry = hpOut;
            hnCarry = hnOut;
            vp[w] = hn | ~(d0 | hp);
            vn[w] = hp & d0;
        }
    }
    return distance;
}

// Calls visit with each user-perceived character's offset and length.
template<typename F>
void forEachCharacter(const QString &text, F &&visit)
{
    if (detail::simpleClusters(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, qsizetype(1));
        return;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        visit(start, end - start);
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

// Split at the space character only, keeping words of 3 or more characters;
// sorted, each once.
std::vector<QString> spaceSeparatedWords(const QString &text)
{
    std::vector<QString> words;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (text::characterCount(word) > 2)
            words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

double overlap(const std::vector<QString> &left, const std::vector<QString> &right)
{
    if (left.empty() || right.empty())
        return 0;
    size_t shared = 0;
    for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend() && r != right.cend();) {
        if (*l < *r) {
            ++l;
        } else if (*r < *l) {
            ++r;
        } else {
            ++shared;
            ++l;
            ++r;
        }
    }
    return double(shared) / double(std::min(left.size(), right.size()));
}

} // namespace

namespace detail {

bool Characters::same(size_t i, const Characters &other, size_t j) const
{
    if (codes[i] != other.codes[j])
        return false;
    if (codes[i] != longCharacter)
        return true;
    const auto [at, length] = spans[i];
    const auto [otherAt, otherLength] = other.spans[j];
    return QStringView(text).sliced(at, length) == QStringView(other.text).sliced(otherAt, otherLength);
}

Characters characters(const QString &text)
{
    Characters result;
    result.text = text.normalized(QString::NormalizationForm_C);
    result.codes.reserve(size_t(result.text.size()));
    const QString &composed = result.text;
    bool anyLong = false;
    forEachCharacter(composed, [&](qsizetype at, qsizetype length) {
        const QStringView character = QStringView(composed).sliced(at, length);
        const bool one = length == 1 || (length == 2 && character.at(0).isHighSurrogate());
        if (!one && !anyLong) {
            anyLong = true;
            result.spans.resize(result.codes.size());
        }
        result.codes.push_back(one ? baseCodePoint(character) : Characters::longCharacter);
        if (anyLong)
            result.spans.emplace_back(at, length);
    });
    return result;
}

double levenshteinRatio(const Characters &a, const Characters &b)
{
    const size_t n = a.codes.size();
    const size_t m = b.codes.size();
    if (n == 0 || m == 0)
        return 0;
    if (a.spans.empty() && b.spans.empty())
        return 1.0 - double(bitParallelDistance(a.codes, b.codes)) / double(std::max(n, m));
    std::vector<int> previous(m + 1);
    std::vector<int> current(m + 1);
    for (size_t j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (size_t j = 1; j <= m; ++j) {
            const int substitution = previous[j - 1] + (a.same(i - 1, b, j - 1) ? 0 : 1);
            current[j] = std::min(std::min(previous[j], current[j - 1]) + 1, substitution);
        }
        std::swap(previous, current);
    }
    return 1.0 - double(previous[m]) / double(std::max(n, m));
}

PreparedTitle prepareTitle(const QString &title)
{
    PreparedTitle prepared;
    prepared.normalized = characters(normalizeTitle(title));
    prepared.words = spaceSeparatedWords(prepared.normalized.text);
    return prepared;
}

double similarity(const PreparedTitle &a, const PreparedTitle &b)
{
    if (a.normalized.codes.empty() || b.normalized.codes.empty())
        return 0;
    if (a.normalized.text == b.normalized.text)
        return 1;
    return std::max(levenshteinRatio(a.normalized, b.normalized), overlap(a.words, b.words));
}

} // namespace detail

QString normalizeTitle(const QString &title)
{
    const QString lowered = text::lowercased(title).normalized(QString::NormalizationForm_C);
    QString normalized;
    normalized.reserve(lowered.size());
    bool gap = false;
    forEachCharacter(lowered, [&](qsizetype at, qsizetype length) {
        const QStringView character = QStringView(lowered).sliced(at, length);
        const char32_t base = baseCodePoint(character);
        if (isBlank(base)) {
            gap = !normalized.isEmpty();
        } else if (isLetterMarkOrNumber(base)) {
            if (gap)
                normalized += u' ';
            gap = false;
            normalized += character;
        }
    });
    return normalized;
}

double levenshteinRatio(const QString &a, const QString &b)
{
    return detail::levenshteinRatio(detail::characters(a), detail::characters(b));
}

double wordOverlap(const QString &a, const QString &b)
{
    return overlap(spaceSeparatedWords(a), spaceSeparatedWords(b));
}

double similarity(const QString &a, const QString &b)
{
    return detail::similarity(detail::prepareTitle(a), detail::prepareTitle(b));
}

namespace detail {

// A prepared title and, when it fits one machine word, the positions of each
// of its characters, so the distance to many other titles needs no table of
// its own per pair.
struct ComparableTitleData
{
    PreparedTitle prepared;
    bool oneWord = false;
    std::array<uint64_t, 256> low{};
    std::vector<std::pair<char32_t, uint64_t>> high;

    uint64_t positions(char32_t c) const
    {
        if (c < 256)
            return low[c];
        for (const auto &[code, bits] : high) {
            if (code == c)
                return bits;
        }
        return 0;
    }

    // The edit distance to text, one column of the table at a time (the
    // single-word case of bitParallelDistance).
    int distance(const std::vector<char32_t> &text) const
    {
        const size_t m = prepared.normalized.codes.size();
        const uint64_t last = uint64_t(1) << (m - 1);
        uint64_t vp = ~uint64_t(0);
        uint64_t vn = 0;
        int result = int(m);
        for (const char32_t c : text) {
            const uint64_t eq = positions(c);
            const uint64_t d0 = (((eq & vp) + vp) ^ vp) | eq | vn;
            uint64_t hp = vn | ~(d0 | vp);
            uint64_t hn = d0 & vp;
            result += (hp & last) ? 1 : 0;
            result -= (hn & last) ? 1 : 0;
            hp = (hp << 1) | 1;
            hn = hn << 1;
            vp = hn | ~(d0 | hp);
            vn = hp & d0;
        }
        return result;
    }
};

} // namespace detail

ComparableTitle::ComparableTitle(const QString &title)
{
    auto data = std::make_shared<detail::ComparableTitleData>();
    data->prepared = detail::prepareTitle(title);
    const detail::Characters &characters = data->prepared.normalized;
    data->oneWord = characters.spans.empty() && !characters.codes.empty() && characters.codes.size() <= 64;
    if (data->oneWord) {
        for (size_t i = 0; i < characters.codes.size(); ++i) {
            const char32_t c = characters.codes[i];
            const uint64_t bit = uint64_t(1) << i;
            if (c < 256) {
                data->low[c] |= bit;
                continue;
            }
            auto known = std::find_if(data->high.begin(), data->high.end(),
                                      [c](const auto &entry) { return entry.first == c; });
            if (known == data->high.end())
                data->high.emplace_back(c, bit);
            else
                known->second |= bit;
        }
    }
    d = std::move(data);
}

bool ComparableTitle::isEmpty() const
{
    return d->prepared.normalized.codes.empty();
}

bool similarAtLeast(const ComparableTitle &a, const ComparableTitle &b, double threshold)
{
    const detail::Characters &left = a.d->prepared.normalized;
    const detail::Characters &right = b.d->prepared.normalized;
    if (left.codes.empty() || right.codes.empty())
        return 0 >= threshold;
    if (left.text == right.text)
        return 1 >= threshold;
    if (overlap(a.d->prepared.words, b.d->prepared.words) >= threshold)
        return true;
    // The distance is at least the length gap, so the ratio is at most this.
    const size_t longer = std::max(left.codes.size(), right.codes.size());
    const size_t shorter = std::min(left.codes.size(), right.codes.size());
    if (1.0 - double(longer - shorter) / double(longer) < threshold)
        return false;
    if (a.d->oneWord && right.spans.empty())
        return 1.0 - double(a.d->distance(right.codes)) / double(longer) >= threshold;
    if (b.d->oneWord && left.spans.empty())
        return 1.0 - double(b.d->distance(left.codes)) / double(longer) >= threshold;
    return detail::levenshteinRatio(left, right) >= threshold;
}

QString bareTitle(const QString &title)
{
    // Without a dash there is no prefix to cut, and no pattern to run.
    if (!title.contains(u'—') && !title.contains(u'–') && !title.contains(u'-'))
        return title;
    static const QRegularExpression namePrefix = text::pattern(u"^[^—–-]{1,40}?\\s[—–-]\\s"_s);
    const QRegularExpressionMatch found = namePrefix.match(title);
    return found.hasMatch() ? title.mid(found.capturedEnd()) : title;
}

bool isNearDuplicate(const QString &a, const QString &b)
{
    const QSet<QString> left = numberTokens(a);
    const QSet<QString> right = numberTokens(b);
    if (!left.isEmpty() && !right.isEmpty() && !left.intersects(right))
        return false;
    return similarity(a, b) >= nearDuplicateThreshold;
}

} // namespace velmo::ScanDedup
