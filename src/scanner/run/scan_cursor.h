#pragma once

#include <QString>
#include <QtGlobal>

namespace velmo {

// Where the next scan starts, and how many scans in a row held it back, kept
// in the standard user defaults across launches. Only the scanner writes them
// and one scan runs at a time, so they need no lock.

inline constexpr auto degradedHoldKey = "scanner.degradedHold.count";

// "scanner.cursor.rowid." followed by the source type.
QString cursorKey(const QString &sourceType);

// The row id of the last message the scanner finished with; 0 when none is
// stored.
qint64 loadCursor(const QString &sourceType);
void saveCursor(qint64 rowID, const QString &sourceType);

// Adds one to the count of consecutive scans whose cursor was held back and
// returns the new count (1 when none was stored).
int bumpDegradedHold();

} // namespace velmo
