#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The title measure's working forms, so a candidate compared with many known
// items is prepared once per comparison run.
namespace velmo::ScanDedup::detail {

// Below the combining marks, and without a carriage return (which joins a
// following line feed), every code unit is a character of its own, as are
// the dashes, quotes and other punctuation of the general punctuation block
// (bar the joiners, marks and controls at its edges); titles are mostly such
// text, and finding boundaries is the costly part otherwise.
inline bool simpleClusters(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u < 0x300 && u != u'\r') || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205E)))
            return false;
    }
    return true;
}

// A text as its user-perceived characters: a character of one code point is
// that code point; a longer one is marked and compared by its text.
struct Characters
{
    static constexpr char32_t longCharacter = 0xFFFFFFFF;

    QString text;
    std::vector<char32_t> codes;
    // Where each long character sits in text (offset, length); empty when
    // there is none.
    std::vector<std::pair<qsizetype, qsizetype>> spans;

    bool same(size_t i, const Characters &other, size_t j) const;
};

// The text in its composed form, as characters.
Characters characters(const QString &text);
// 1 minus the edit distance over the longer length; 0 when either is empty.
double levenshteinRatio(const Characters &a, const Characters &b);

// Where each character of a text without long characters sits, as bits of
// 64-position blocks: built once per title, so its edit distance to many
// others needs no table of its own per pair (Myers' bit-vector method, with
// Hyyrö's carries between blocks).
class BitPattern
{
public:
    // codes: non-empty, no long character.
    explicit BitPattern(const std::vector<char32_t> &codes);

    // The edit distance between the pattern's text and text (which holds no
    // long character).
    int distance(const std::vector<char32_t> &text) const;

private:
    const uint64_t *positions(char32_t c) const;
    // One column of the table per character of text; vp and vn hold as many
    // words as the pattern has blocks.
    template<typename State>
    int run(const std::vector<char32_t> &text, State &vp, State &vn) const;

    size_t m_length = 0;
    size_t m_blocks = 0;
    // The first 256 codes by code, then the rest in the order first seen,
    // m_blocks words each; a character absent from the text finds m_none.
    std::vector<uint64_t> m_low;
    std::vector<char32_t> m_highCodes;
    std::vector<uint64_t> m_high;
    std::vector<uint64_t> m_none;
};

// A word with its hash, ordered by the hash first: word sets are compared
// in one merge, nearly always on integers.
struct Word
{
    size_t hash = 0;
    QString text;

    friend bool operator==(const Word &, const Word &) = default;
    friend bool operator<(const Word &a, const Word &b) { return compare(a, b) < 0; }
    // Negative, zero or positive as a comes before, with or after b.
    static int compare(const Word &a, const Word &b)
    {
        if (a.hash != b.hash)
            return a.hash < b.hash ? -1 : 1;
        // Nearly always the same word: equal units are the cheaper test.
        return sameText(a, b) ? 0 : QString::compare(a.text, b.text);
    }
    static bool sameText(const Word &a, const Word &b)
    {
        return a.text.size() == b.text.size()
            && std::memcmp(a.text.constData(), b.text.constData(), size_t(a.text.size()) * sizeof(QChar)) == 0;
    }
};

struct PreparedTitle
{
    Characters normalized;
    // Words of the normalized title of 3 or more characters, sorted and
    // unique.
    std::vector<Word> words;
    // The normalized title's pattern; none when it is empty or holds a long
    // character. Shared: a bare title that is the title itself reuses it.
    std::shared_ptr<const BitPattern> pattern;
    // One bit per word hash (modulo 64): a word of one title whose bit the
    // other lacks cannot be shared, which bounds the overlap cheaply.
    uint64_t wordBits = 0;
    // How many characters fall in each of 64 buckets of their code
    // (saturating). Counts that differ bound the edit distance from below.
    std::array<uint8_t, 64> bag{};
};

PreparedTitle prepareTitle(const QString &title);
// levenshteinRatio of two non-empty prepared titles.
double preparedRatio(const PreparedTitle &a, const PreparedTitle &b);
double similarity(const PreparedTitle &a, const PreparedTitle &b);

// A known item's title as the duplicate check compares it.
struct SeenTitle
{
    PreparedTitle prepared;
    QString bare;
    bool bareIsTitle = true;
    // The bare title's form; the title's own when nothing was cut.
    PreparedTitle preparedBare;
    // numberTokens of the title, ordered as words are.
    std::vector<Word> numbers;
};

// The set as words ordered by hash, and whether two such share any.
std::vector<Word> orderedWords(const QSet<QString> &set);
bool shareAny(const std::vector<Word> &a, const std::vector<Word> &b);

} // namespace velmo::ScanDedup::detail
