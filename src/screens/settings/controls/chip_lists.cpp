/*
 * Compares, finds and removes chip texts so that equal text counts as the same whether its accents
 * are precomposed or written as combining marks. Suggestions are filtered against a query in the
 * same normalized, lowercase way.
 */
#include "screens/settings/controls/chip_lists_p.h"

#include "foundation/text/unicode_text.h"

#include <algorithm>

namespace velmo::chips {

namespace {

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

bool sameText(const QString &a, const QString &b)
{
    // The raw comparison comes first, and both sides are normalized to NFC only when it fails.
    return a == b || composed(a) == composed(b);
}

qsizetype indexOf(const QStringList &list, const QString &text)
{
    for (qsizetype index = 0; index < list.size(); ++index) {
        if (sameText(list.at(index), text))
            return index;
    }
    return -1;
}

bool removeAll(QStringList &list, const QString &text)
{
    // Returns true when at least one entry matched; every match is removed, not only the first.
    return list.removeIf([&text](const QString &entry) { return sameText(entry, text); }) > 0;
}

QStringList matchingSuggestions(const QStringList &suggestions, const QString &query,
                                const QList<const QStringList *> &taken, qsizetype max)
{
    // The query is trimmed of spaces, normalized and lowercased, so only a query with no visible
    // text matches nothing.
    const QString needle = text::lowercased(composed(text::trimmedOfSpaces(query)));
    QStringList matches;
    if (needle.isEmpty())
        return matches;
    for (const QString &suggestion : suggestions) {
        // The suggestions keep their order, and the list stops at max matches; a max of zero or
        // less gives an empty list.
        if (matches.size() >= max)
            break;
        const bool isTaken = std::any_of(taken.begin(), taken.end(),
                                         [&](const QStringList *list) { return contains(*list, suggestion); });
        if (!isTaken && text::lowercased(composed(suggestion)).contains(needle))
            matches.append(suggestion);
    }
    return matches;
}

} // namespace velmo::chips
