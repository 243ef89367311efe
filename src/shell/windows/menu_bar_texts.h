#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// How long after the last scan the popover warns that scanning stalled.
qint64 staleScanSeconds(ScanCadence cadence);

// "No scan yet · 3 to review" or "Last scan: 9:05 AM · 3 to review".
QString menuBarStatusLine(const std::optional<QDateTime> &lastScanAt, qint64 pendingCount);

// "On your plate today: 1 item" / "... 2 items".
QString menuBarPlateLine(qint64 count);

// The stalled-scan notice, or none while the last scan is recent. Asks
// sleptRecently only when a notice is due.
std::optional<QString> menuBarSleepNotice(ScanCadence cadence, const std::optional<QDateTime> &lastScanAt,
                                          const QDateTime &now,
                                          bool (*sleptRecently)(const std::optional<QDateTime> &, const QDateTime &));

} // namespace velmo
