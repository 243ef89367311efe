#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace velmo {

// The category an item is shown under ("Work", "Personal", "To-Do",
// "Calendar" or a name of the user's own), compared exactly.
struct Category
{
    QString name{};

    bool operator==(const Category &) const = default;

    // The four built-in names have fixed system colours; any other name gets
    // a hue from its stableNameHash, the same on every run and machine.
    static QColor color(QStringView name);
};

size_t qHash(const Category &category, size_t seed = 0);

// h = h * 31 + code point over the Unicode scalars, wrapping in 64 bits.
// Independent of the process, unlike qHash.
qint64 stableNameHash(QStringView text);

} // namespace velmo
