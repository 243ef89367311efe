#pragma once

#include <QFuture>
#include <QString>

#include <chrono>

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

// Asks for the power source, then runs the tool and waits for it. Blocks:
// run it through probeSleepSettingsInBackground().
SleepSettings probeSleepSettings();
// probeSleepSettings() on the external-program pool.
QFuture<SleepSettings> probeSleepSettingsInBackground();

// Generous: the tool answers within a second.
inline constexpr std::chrono::milliseconds pmsetTimeLimit{10000};
// The listing of "<pmset> -g custom"; none when the tool cannot run, fails,
// prints nothing usable or is still running after the limit (it is killed).
std::optional<QString> runPmsetCustom(std::chrono::milliseconds limit = pmsetTimeLimit);
// The idle-sleep minutes of the "Battery Power" or "AC Power" section.
std::optional<int> parsePmsetSleepMinutes(const QString &listing, bool onBattery);

// Where the power-management tool is looked for ("/usr/bin/pmset").
QString pmsetPath();
// For tests: another tool; empty restores the default.
void setPmsetPath(const QString &path);

} // namespace velmo
