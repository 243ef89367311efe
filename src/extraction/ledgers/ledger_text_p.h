#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text steps the sent-message ledgers share. Characters are user-perceived
// characters (grapheme clusters).
namespace velmo::ledger_text {

// The text's characters, each as its own string.
QStringList characters(const QString &text);

// Without leading and trailing characters that are in set.
QString trimmedOf(const QString &text, QStringView set);

// Pieces between single space characters, empty pieces dropped.
QStringList spacePieces(const QString &text);

// The first character in its full upper-case mapping, the rest unchanged.
QString capitalizedFirst(const QString &text);

// Longer than limit: the first limit characters, trimmed of blanks, and "…".
QString cappedWithEllipsis(const QString &text, qsizetype limit);

} // namespace velmo::ledger_text
