/*
 * Measures how alike two titles are for duplicate detection. normalizeTitle lowercases and
 * composes a title, keeping only letters, marks and numbers, with single spaces between them.
 * prepareTitle turns that into user-perceived characters, a sorted word list, a bit-vector
 * edit-distance pattern, a 64-bit word mask and 64 character-count buckets. similarity takes the
 * larger of the edit-distance ratio and the word overlap. similarAtLeast answers a threshold
 * question and uses the mask and counts to reject a pair before running the edit distance.
 */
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

// Returns the first code point of a cluster, joining a leading surrogate pair; the cluster must
// not be empty.
char32_t baseCodePoint(QStringView cluster)
{
    if (cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return cluster.front().unicode();
}

// Calls visit with each user-perceived character's offset and length.
template<typename F>
void forEachCharacter(const QString &text, F &&visit)
{
    // Fast path: every code unit is its own character, so no boundary finder is needed.
    if (detail::simpleClusters(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, qsizetype(1));
        return;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary returns -1 once no boundary is left, which ends the loop.
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        visit(start, end - start);
        start = end;
    }
}

bool isBlank(char32_t c)
{
    // Tabs and space separators count as blanks, but line breaks do not. normalizeTitle therefore
    // drops a line break without leaving a gap, so "a\nb" becomes "ab".
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Anything else, punctuation and symbols included, is dropped by normalizeTitle.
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
// each once, in the order of their hashes.
std::vector<detail::Word> spaceSeparatedWords(const QString &text)
{
    std::vector<detail::Word> words;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (text::characterCount(word) > 2)
            words.push_back({qHash(word), word});
    }
    // Sorting by hash then text lets std::unique remove repeats; overlap's merge and its
    // once-per-word count both rely on that order.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// Divides the shared words by the size of the smaller list, so a short title fully contained in a
// longer one scores 1. For example, {pay, rent} against {pay, rent, friday} gives 2/2 = 1.
double overlap(const std::vector<detail::Word> &left, const std::vector<detail::Word> &right)
{
    if (left.empty() || right.empty())
        return 0;
    size_t shared = 0;
    // Titles of a dozen words: every pair of hashes, which has no branch to
    // mispredict but the rare equal one (each side holds a word once).
    if (left.size() * right.size() <= 256) {
        for (const detail::Word &l : left) {
            for (const detail::Word &r : right) {
                if (l.hash == r.hash && detail::Word::sameText(l, r))
                    ++shared;
            }
        }
        return double(shared) / double(std::min(left.size(), right.size()));
    }
    // Larger sets use one merge over both hash-ordered lists.
    for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend() && r != right.cend();) {
        const int order = detail::Word::compare(*l, *r);
        if (order < 0) {
            ++l;
        } else if (order > 0) {
            ++r;
        } else {
            ++shared;
            ++l;
            ++r;
        }
    }
    return double(shared) / double(std::min(left.size(), right.size()));
}

// Whether overlap() of the two titles' words can reach threshold: the shared
// words are at most those of the smaller set whose bit the other has.
bool overlapMayReach(const detail::PreparedTitle &a, const detail::PreparedTitle &b, double threshold)
{
    // With no words on a side, overlap is 0; answering true lets the caller run overlap and
    // compare that 0 itself.
    if (a.words.empty() || b.words.empty())
        return true;
    const bool aSmaller = a.words.size() <= b.words.size();
    const std::vector<detail::Word> &smaller = aSmaller ? a.words : b.words;
    const uint64_t otherBits = aSmaller ? b.wordBits : a.wordBits;
    size_t possible = 0;
    for (const detail::Word &word : smaller)
        possible += (otherBits >> (word.hash % 64)) & 1;
    return double(possible) / double(smaller.size()) >= threshold;
}

// A lower bound of the edit distance: each character one title has more of
// than the other must be inserted, deleted or substituted.
size_t bagDistance(const detail::PreparedTitle &a, const detail::PreparedTitle &b)
{
    // For example, bags that differ by +2 in one bucket and −1 in another give max(2, 1) = 2.
    int more = 0;
    int fewer = 0;
    for (size_t i = 0; i < a.bag.size(); ++i) {
        const int gap = int(a.bag[i]) - int(b.bag[i]);
        more += std::max(gap, 0);
        fewer += std::max(-gap, 0);
    }
    return size_t(std::max(more, fewer));
}

} // namespace

namespace detail {

// Plain code points compare by value; two long characters compare by their text slices in each
// string.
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

// Sets bit i % 64 of block i / 64 in the row of the character at position i. Codes below 256 index
// m_low directly, and other codes get a row appended the first time they appear. For example, for
// "abca", row 'a' of block 0 holds bits 0 and 3.
BitPattern::BitPattern(const std::vector<char32_t> &codes)
    : m_length(codes.size())
    , m_blocks((codes.size() + 63) / 64)
    , m_low(256 * m_blocks, 0)
    , m_none(m_blocks, 0)
{
    for (size_t i = 0; i < m_length; ++i) {
        const char32_t c = codes[i];
        const uint64_t bit = uint64_t(1) << (i % 64);
        if (c < 256) {
            m_low[c * m_blocks + i / 64] |= bit;
            continue;
        }
        const auto known = std::find(m_highCodes.begin(), m_highCodes.end(), c);
        // index is taken before push_back, so for a new code it equals the old count, which is the
        // row about to be added.
        const size_t index = size_t(known - m_highCodes.begin());
        if (known == m_highCodes.end()) {
            m_highCodes.push_back(c);
            m_high.resize(m_high.size() + m_blocks, 0);
        }
        m_high[index * m_blocks + i / 64] |= bit;
    }
}

// Codes absent from the pattern map to m_none, whose bits are all zero.
const uint64_t *BitPattern::positions(char32_t c) const
{
    if (c < 256)
        return &m_low[c * m_blocks];
    const auto known = std::find(m_highCodes.begin(), m_highCodes.end(), c);
    return known == m_highCodes.end() ? m_none.data() : &m_high[size_t(known - m_highCodes.begin()) * m_blocks];
}

template<typename State>
int BitPattern::run(const std::vector<char32_t> &text, State &vp, State &vn) const
{
    const size_t blocks = vp.size();
    // Starts at the pattern length, the distance to an empty text, and moves by the horizontal
    // delta at the pattern's last row for each text character.
    int result = int(m_length);
    // The last pattern position within the final block; for example, a length of 70 gives bit 5 of
    // block 1.
    const uint64_t last = uint64_t(1) << ((m_length - 1) % 64);
    for (size_t w = 0; w < blocks; ++w) {
        vp[w] = ~uint64_t(0);
        vn[w] = 0;
    }
    for (const char32_t c : text) {
        const uint64_t *eq = positions(c);
        // The table's top row grows by one per text character, so a +1 carry enters the first
        // block.
        uint64_t hpCarry = 1;
        uint64_t hnCarry = 0;
        for (size_t w = 0; w < blocks; ++w) {
            const uint64_t x = eq[w] | hnCarry;
            const uint64_t d0 = (((x & vp[w]) + vp[w]) ^ vp[w]) | x | vn[w];
            uint64_t hp = vn[w] | ~(d0 | vp[w]);
            uint64_t hn = d0 & vp[w];
            // The delta at the last row lives only in the final block.
            if (w + 1 == blocks) {
                result += (hp & last) ? 1 : 0;
                result -= (hn & last) ? 1 : 0;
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
    return result;
}

int BitPattern::distance(const std::vector<char32_t> &text) const
{
    // Titles of up to 256 characters keep a column in registers or on the
    // stack; longer ones take it from the heap.
    const auto fixed = [&]<size_t blocks>() {
        std::array<uint64_t, blocks> vp;
        std::array<uint64_t, blocks> vn;
        return run(text, vp, vn);
    };
    switch (m_blocks) {
    case 1: return fixed.template operator()<1>();
    case 2: return fixed.template operator()<2>();
    case 3: return fixed.template operator()<3>();
    case 4: return fixed.template operator()<4>();
    default: break;
    }
    std::vector<uint64_t> vp(m_blocks);
    std::vector<uint64_t> vn(m_blocks);
    return run(text, vp, vn);
}

// Composes the text (NFC), then records one code per user-perceived character. spans is started
// only when the first long character appears, and it is padded back to that point so its indexes
// line up with codes.
Characters characters(const QString &text)
{
    Characters result;
    result.text = text.normalized(QString::NormalizationForm_C);
    result.codes.reserve(size_t(result.text.size()));
    const QString &composed = result.text;
    bool anyLong = false;
    forEachCharacter(composed, [&](qsizetype at, qsizetype length) {
        const QStringView character = QStringView(composed).sliced(at, length);
        // A lone code unit or a surrogate pair is one code point. Anything longer, such as a base
        // letter with a mark that does not compose, is marked long.
        const bool one = length == 1 || (length == 2 && character.at(0).isHighSurrogate());
        if (!one && !anyLong) {
            anyLong = true;
            // Earlier entries are filled with (0, 0) pairs; only the spans of long characters are
            // ever read.
            result.spans.resize(result.codes.size());
        }
        result.codes.push_back(one ? baseCodePoint(character) : Characters::longCharacter);
        if (anyLong)
            result.spans.emplace_back(at, length);
    });
    return result;
}

// Takes the bit-vector path when neither side has a long character, and otherwise a two-row table
// that compares long characters by their text. For example, "kitten" against "sitting" has
// distance 3, giving a ratio of 1 − 3/7 ≈ 0.571.
double levenshteinRatio(const Characters &a, const Characters &b)
{
    const size_t n = a.codes.size();
    const size_t m = b.codes.size();
    if (n == 0 || m == 0)
        return 0;
    if (a.spans.empty() && b.spans.empty())
        return 1.0 - double(BitPattern(a.codes).distance(b.codes)) / double(std::max(n, m));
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

std::vector<Word> orderedWords(const QSet<QString> &set)
{
    std::vector<Word> words;
    words.reserve(size_t(set.size()));
    for (const QString &word : set)
        words.push_back({qHash(word), word});
    // Sorted only; a set already holds no duplicates.
    std::sort(words.begin(), words.end());
    return words;
}

bool shareAny(const std::vector<Word> &a, const std::vector<Word> &b)
{
    // Both inputs must be ordered by Word::compare; the walk stops at the first equal pair.
    for (auto l = a.cbegin(), r = b.cbegin(); l != a.cend() && r != b.cend();) {
        const int order = Word::compare(*l, *r);
        if (order == 0)
            return true;
        if (order < 0)
            ++l;
        else
            ++r;
    }
    return false;
}

PreparedTitle prepareTitle(const QString &title)
{
    PreparedTitle prepared;
    // Every prepared form starts from normalizeTitle, so all the measures ignore case, punctuation
    // and spacing.
    prepared.normalized = characters(normalizeTitle(title));
    prepared.words = spaceSeparatedWords(prepared.normalized.text);
    if (!prepared.normalized.codes.empty() && prepared.normalized.spans.empty())
        prepared.pattern = std::make_shared<const BitPattern>(prepared.normalized.codes);
    for (const Word &word : prepared.words)
        prepared.wordBits |= uint64_t(1) << (word.hash % 64);
    for (const char32_t c : prepared.normalized.codes) {
        // Codes that differ by a multiple of 64 share a bucket; that can only shrink the gaps, so
        // the bound from bagDistance stays a lower bound.
        uint8_t &count = prepared.bag[c % 64];
        if (count < UINT8_MAX)
            ++count;
    }
    return prepared;
}

// levenshteinRatio of two non-empty prepared titles, through a pattern made
// before when both have one.
double preparedRatio(const PreparedTitle &a, const PreparedTitle &b)
{
    const size_t n = a.normalized.codes.size();
    const size_t m = b.normalized.codes.size();
    if (!a.pattern || !b.pattern)
        return levenshteinRatio(a.normalized, b.normalized);
    // The distance is the same either way. The first title's pattern, unless
    // it has more blocks to carry through each column: a candidate compared
    // with every known item keeps its own table in the cache.
    const bool first = (n + 63) / 64 <= (m + 63) / 64;
    const int distance = first ? a.pattern->distance(b.normalized.codes) : b.pattern->distance(a.normalized.codes);
    return 1.0 - double(distance) / double(std::max(n, m));
}

// Either side empty gives 0, and equal normalized text gives 1 without measuring. For example,
// "Pay rent" against "Pay rent Friday" has an edit ratio of 1 − 7/15 ≈ 0.53, but a word overlap of
// 1, so it scores 1.
double similarity(const PreparedTitle &a, const PreparedTitle &b)
{
    if (a.normalized.codes.empty() || b.normalized.codes.empty())
        return 0;
    if (a.normalized.text == b.normalized.text)
        return 1;
    return std::max(preparedRatio(a, b), overlap(a.words, b.words));
}

} // namespace detail

// Blanks between kept characters collapse to one space, while leading and trailing blanks vanish.
// For example, "  Re: Dinner — Fri! " becomes "re dinner fri".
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
            // gap is set only after something was kept, so leading blanks add no space; a blank
            // after a dropped character still counts.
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

struct ComparableTitleData
{
    PreparedTitle prepared;
};

} // namespace detail

// Prepares the title once for repeated threshold checks.
ComparableTitle::ComparableTitle(const QString &title)
    : d(std::make_shared<const detail::ComparableTitleData>(detail::ComparableTitleData{detail::prepareTitle(title)}))
{
}

bool ComparableTitle::isEmpty() const
{
    return d->prepared.normalized.codes.empty();
}

// Gives the same answer as similarity(a, b) >= threshold but tries to return early. It checks the
// word overlap only when the mask says it could reach the threshold, then two cheap upper bounds
// on the edit ratio, and runs the full edit distance last.
bool similarAtLeast(const ComparableTitle &a, const ComparableTitle &b, double threshold)
{
    const detail::PreparedTitle &left = a.d->prepared;
    const detail::PreparedTitle &right = b.d->prepared;
    if (left.normalized.codes.empty() || right.normalized.codes.empty())
        return 0 >= threshold;
    if (left.normalized.text == right.normalized.text)
        return 1 >= threshold;
    if (overlapMayReach(left, right, threshold) && overlap(left.words, right.words) >= threshold)
        return true;
    // The distance is at least the length gap, and at least the bags'
    // difference, so the ratio is at most these.
    const size_t longer = std::max(left.normalized.codes.size(), right.normalized.codes.size());
    const size_t shorter = std::min(left.normalized.codes.size(), right.normalized.codes.size());
    // For example, lengths 10 and 30 bound the ratio at 1 − 20/30 ≈ 0.333, so a threshold of 0.5
    // ends here.
    if (1.0 - double(longer - shorter) / double(longer) < threshold)
        return false;
    if (1.0 - double(bagDistance(left, right)) / double(longer) < threshold)
        return false;
    return detail::preparedRatio(left, right) >= threshold;
}

// Cuts the first prefix of 1 to 40 non-dash characters followed by a blank, a dash and a blank.
// For example, "Team — Dinner on Friday" becomes "Dinner on Friday", while "Follow-up call" stays
// whole because its dash has no blanks around it.
QString bareTitle(const QString &title)
{
    // Without a dash there is no prefix to cut, and no pattern to run.
    if (!title.contains(u'—') && !title.contains(u'–') && !title.contains(u'-'))
        return title;
    static const QRegularExpression namePrefix = text::pattern(u"^[^—–-]{1,40}?\\s[—–-]\\s"_s);
    const QRegularExpressionMatch found = namePrefix.match(title);
    return found.hasMatch() ? title.mid(found.capturedEnd()) : title;
}

// Two titles that both carry numbers, with no number in common, are never near duplicates;
// otherwise similarity decides.
bool isNearDuplicate(const QString &a, const QString &b)
{
    const QSet<QString> left = numberTokens(a);
    const QSet<QString> right = numberTokens(b);
    if (!left.isEmpty() && !right.isEmpty() && !left.intersects(right))
        return false;
    return similarity(a, b) >= nearDuplicateThreshold;
}

} // namespace velmo::ScanDedup
