#pragma once

#include <QStringView>

#include <optional>

namespace velmo {

// A whole number as the command line and the batch pid file write it: the
// text trimmed of white space, then an optional "+" or "-" and digits only.
// None when empty, malformed or out of the type's range.
std::optional<qint64> parseSignedDecimal64(QStringView text);
std::optional<qint32> parseSignedDecimal32(QStringView text);

} // namespace velmo
