#pragma once

#include <QString>
#include <QStringView>

namespace velmo {

// Splits text at U+0020 spaces only, drops empty pieces, upper-cases the first
// character of each piece (leaving the rest as written) and joins the pieces
// with single spaces. "  ada  LOVELACE " gives "Ada LOVELACE".
QString capitalizeWords(QStringView text);

} // namespace velmo
