#include "foundation/text/capitalize_words.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace velmo {

QString capitalizeWords(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (QStringView piece : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!result.isEmpty())
            result.append(u' ');
        // The first user-perceived character, so a letter with a combining
        // mark or outside the BMP stays whole.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.data(), piece.size());
        const qsizetype firstEnd = qMax<qsizetype>(finder.toNextBoundary(), 1);
        result.append(piece.first(firstEnd).toString().toUpper());
        result.append(piece.sliced(firstEnd));
    }
    return result;
}

} // namespace velmo
