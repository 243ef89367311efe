/*
 * Checks a grab of a window for widgets that drew nothing. undrawnParts maps each part's rectangle
 * into the grab's device pixels and reports it as hidden, outside the picture, or a single colour.
 * distinctColours does the colour count and stops early once enough colours are seen.
 */
#include "drawn_pictures.h"

#include <QImage>
#include <QSet>
#include <QWidget>

namespace velmo::test {

int distinctColours(const QImage &picture, int enough)
{
    // Converting to ARGB32 lets each scan line be read as QRgb values whatever format the grab
    // had.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            seen.insert(line[x]);
            // With the default of 2, the scan ends at the first pixel that differs from one
            // already seen.
            if (seen.size() >= enough)
                return int(seen.size());
        }
    }
    return int(seen.size());
}

QStringList undrawnParts(const QImage &picture, const QWidget *window, const QList<QWidget *> &parts)
{
    QStringList faults;
    const qreal scale = picture.devicePixelRatio();
    for (const QWidget *part : parts) {
        QString label = part->objectName();
        // Keeps the first non-empty of the object name, the accessible name and the tool tip.
        for (const QString &other : {part->accessibleName(), part->toolTip()})
            label = label.isEmpty() ? other : label;
        const QString name = QString::fromLatin1(part->metaObject()->className())
            + (label.isEmpty() ? QString() : QStringLiteral(" \"") + label + QLatin1Char('"'));
        const QRect shown(part->mapTo(window, QPoint(0, 0)), part->size());
        // Scales the logical rectangle by the grab's device pixel ratio; at ratio 2 a 10x20 part
        // at (5,5) becomes 20x40 at (10,10).
        const QRect pixels(QPoint(qRound(shown.x() * scale), qRound(shown.y() * scale)),
                           QSize(qRound(shown.width() * scale), qRound(shown.height() * scale)));
        if (!part->isVisibleTo(window))
            faults.append(name + QStringLiteral(": hidden"));
        else if (pixels.isEmpty() || !picture.rect().contains(pixels))
            faults.append(name + QStringLiteral(": not inside the picture"));
        else if (distinctColours(picture.copy(pixels)) < 2)
            faults.append(name + QStringLiteral(": one colour alone"));
    }
    return faults;
}

} // namespace velmo::test
