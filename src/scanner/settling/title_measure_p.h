#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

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

struct PreparedTitle
{
    Characters normalized;
    // Words of the normalized title of 3 or more characters, sorted and
    // unique (set operations on a dozen words need no hashing).
    std::vector<QString> words;
};

PreparedTitle prepareTitle(const QString &title);
double similarity(const PreparedTitle &a, const PreparedTitle &b);

// A known item's title as the duplicate check compares it.
struct SeenTitle
{
    PreparedTitle prepared;
    QString bare;
    // The bare title's form; the title's own when nothing was cut.
    PreparedTitle preparedBare;
    QSet<QString> numbers;
};

} // namespace velmo::ScanDedup::detail
