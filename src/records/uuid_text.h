#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace velmo {

// The 36-character hyphenated form with upper-case digits, as ids are written
// into rows, filters and payloads.
QString uuidText(const QUuid &id);
// Reads the 36-character form in either case; none for anything else.
std::optional<QUuid> parseUuidText(QStringView text);

} // namespace velmo
