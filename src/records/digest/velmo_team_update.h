#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoTeamUpdate
{
    QString team{};
    std::optional<QString> emoji{};
    QString status{};

    bool operator==(const VelmoTeamUpdate &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("team", s.team);
        f("emoji", s.emoji);
        f("status", s.status);
    }
};

size_t qHash(const VelmoTeamUpdate &update, size_t seed = 0);

} // namespace velmo
