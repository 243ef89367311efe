#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace velmo {

// The texts a finished scan logs or shows about its resources.

inline constexpr double memoryTargetMB = 100;
inline constexpr qint64 dailyTokenBackstop = 1500000;

// "Memory after scan: 100 MB (over 100MB target)": whole megabytes of
// 1,048,576 bytes; the suffix when the exact figure is above the target.
QString memoryAfterScanLine(qint64 footprintBytes);

// The zone's abbreviation at now ("PST"), else its identifier.
QString timeZoneLabel(const QTimeZone &zone, const QDateTime &now);

// The notice about today's cloud spending: the cost cap when reached, else
// the token backstop when the scan fell back to it, else none. Numbers use
// the digit grouping of the user's locale.
std::optional<QString> dailyBudgetNotice(double todayCost, double capUSD, bool budgetFallback,
                                         qint64 effectiveTokens, const QString &zoneLabel);

} // namespace velmo
