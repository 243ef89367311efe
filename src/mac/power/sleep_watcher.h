#pragma once

#include <QDateTime>

#include <optional>

namespace velmo {

// Records when the machine last went to sleep and woke ("mac.lastSleptAt",
// "mac.lastWokeAt" in the standard defaults) and logs both. Main thread only.
class SleepWatcher
{
public:
    static constexpr auto lastSleptAtKey = "mac.lastSleptAt";
    static constexpr auto lastWokeAtKey = "mac.lastWokeAt";

    SleepWatcher() = delete;

    // Starts observing sleep and wake; call once per run.
    static void start();
    static std::optional<QDateTime> lastSleptAt();
    static std::optional<QDateTime> lastWokeAt();
    // Whether a sleep since reference explains a missed scan: the machine
    // slept after it and is asleep still or woke less than 15 minutes before now.
    static bool sleptRecently(const std::optional<QDateTime> &reference, const QDateTime &now);

    static void willSleep();
    static void didWake();
};

} // namespace velmo
