#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QStringView>

namespace velmo {

// The symbols screens name (such as "chevron.right"), each mapped to an icon
// of the desktop's icon theme with a bundled drawing used when the theme
// lacks it. A screen that needs a new symbol adds it to the table.
QStringList knownSymbols();

// The icon of a symbol; a null icon for a name outside the table.
QIcon symbolIcon(QStringView symbol);

// The symbol drawn in one colour (its shape's alpha kept), at size logical
// pixels for the given device pixel ratio. Null for an unknown symbol.
QPixmap tintedSymbol(QStringView symbol, const QColor &colour, int size, qreal devicePixelRatio);

} // namespace velmo
