#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Whether the machine idle-sleeps on its current power source, read from the
// custom settings the power-management tool lists.
struct SleepSettings
{
    // None when the tool fails or lists no sleep time for the power source.
    std::optional<bool> sleepsWhileIdle;
    bool onBattery = false;

    bool operator==(const SleepSettings &) const = default;
};

// Asks for the power source, then runs the tool and waits for it (no time
// limit; it is short-lived).
SleepSettings probeSleepSettings();

// The listing of "<pmset> -g custom"; none when the tool cannot run, fails or
// prints nothing usable.
std::optional<QString> runPmsetCustom();
// The idle-sleep minutes of the "Battery Power" or "AC Power" section.
std::optional<int> parsePmsetSleepMinutes(const QString &listing, bool onBattery);

// Where the power-management tool is looked for ("/usr/bin/pmset").
QString pmsetPath();
// For tests: another tool; empty restores the default.
void setPmsetPath(const QString &path);

} // namespace velmo
