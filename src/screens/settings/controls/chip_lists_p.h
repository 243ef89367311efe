#pragma once

#include <QString>
#include <QStringList>

// The list rules both chip editors share. Lists compare in NFC, so a value
// typed in decomposed form matches its stored composed form; suggestions
// alone match without regard to case.
namespace velmo::chips {

bool sameText(const QString &a, const QString &b);
// The index of the first entry equal to text, or -1.
qsizetype indexOf(const QStringList &list, const QString &text);
inline bool contains(const QStringList &list, const QString &text)
{
    return indexOf(list, text) >= 0;
}
// Removes every entry equal to text; true when any was.
bool removeAll(QStringList &list, const QString &text);

// The first max entries of suggestions that are in none of taken and contain
// query (trimmed of blanks) ignoring case; none for a blank query.
QStringList matchingSuggestions(const QStringList &suggestions, const QString &query,
                                const QList<const QStringList *> &taken, qsizetype max = 6);

} // namespace velmo::chips
