#pragma once

#include <QMutex>
#include <QString>

namespace velmo {

// The defaults suite shared with widgets and intents.
inline constexpr auto appGroupSuiteName = "group.app.korvandelix";

// Process-wide switches of app-group defaults access. The flags are read and
// written only while lock is held, and it is held only for those assignments.
struct GroupDefaultsGuard
{
    QMutex lock;
    // Access is off for the rest of the run; never cleared.
    bool disabled = false;
    // The failure line was written; never cleared.
    bool reported = false;
    // A guarded access runs on its own thread; set and cleared by that accessor.
    bool inFlight = false;
};

GroupDefaultsGuard &groupDefaultsGuard();

// Switches app-group access off and, on the first call of the run only, writes
// why to the system log (stderr). Returns before the line is written; callable
// from any thread.
void reportAppGroupUnavailable(const QString &label, const QString &detail);

// The line reportAppGroupUnavailable writes.
QString appGroupUnavailableLine(const QString &label, const QString &detail);

// For tests: a fresh run, all three flags false.
void resetGroupDefaultsGuardForTesting();

} // namespace velmo
