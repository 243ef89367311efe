#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoWeather
{
    QString location{};
    QString summary{};
    std::optional<qint64> highF{};
    std::optional<qint64> lowF{};
    std::optional<qint64> currentF{};
    std::optional<qint64> precipChance{};
    std::optional<bool> isDay{};

    bool operator==(const VelmoWeather &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("location", s.location);
        f("summary", s.summary);
        f("highF", s.highF);
        f("lowF", s.lowF);
        f("currentF", s.currentF);
        f("precipChance", s.precipChance);
        f("isDay", s.isDay);
    }
};

size_t qHash(const VelmoWeather &weather, size_t seed = 0);

} // namespace velmo
