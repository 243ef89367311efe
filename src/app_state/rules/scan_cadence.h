#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// How often scheduled scans run and how often the user may ask for one. The
// state lives in four keys of the standard defaults, which survive restarts
// and sign-out.

// Tuning value: the scan interval in minutes while away mode is on.
inline constexpr auto awayCadenceMinutesKey = "away.cadenceMinutes";
// "yyyy-MM-dd#<slot>": the last slot of the thrice cadence that was scanned.
inline constexpr auto thriceLastSlotKey = "scan.cadence.thrice.lastSlot";
// Date: when the last admitted manual scan started.
inline constexpr auto manualScanLastAtKey = "manualScan.lastAt.v1";
// Date: the last user activity on this machine.
inline constexpr auto lastUserOpenKey = "mac.lastUserOpen";

// Date: when the last digest a velmo://generate link asked for started.
inline constexpr auto linkGenerationLastAtKey = "linkGeneration.lastAt.v1";

inline constexpr int awayCadenceFallbackMinutes = 4;
inline constexpr int manualScanCooldownSeconds = 900;
// Any web page can open a velmo:// link, and each generation is a model call.
inline constexpr int linkGenerationCooldownSeconds = 900;

// The scan timer's interval in minutes. Reads the settings afresh: while away
// mode is on, "away.cadenceMinutes" (below 1 or not a number means 4) wins
// over the cadence.
int scanCadenceMinutes(ScanCadence cadence);

// Whether the thrice cadence has a slot to scan at now (the clock's zone):
// each slot once per calendar day, at the first check at or after its time.
// Marks the slot done when it answers true; writes nothing before 04:45.
bool thriceSlotDue(const QDateTime &now);

// The stored start of the last manual scan; none when absent or not a date.
std::optional<QDateTime> lastManualScanDate();
// Seconds left of the manual-scan cooldown at now, 0 when none is stored or
// it has run out. A last date in the future gives more than the cooldown.
double manualScanCooldownRemainingSeconds(const QDateTime &now);
// The remaining cooldown rounded up to whole seconds: "59s", "1m 0s",
// "15m 0s".
QString manualScanCooldownRemaining(const QDateTime &now);
// The same rule for generations asked for by a link.
double linkGenerationCooldownRemainingSeconds(const QDateTime &now);
// Seconds rounded up as the cooldown texts show them.
QString cooldownText(double seconds);

} // namespace velmo
