#pragma once

#include "records/record_json.h"

#include <optional>

namespace velmo {

// A single-column read of the users row, taking the first row. A missing or
// null member reads as absent; a member of the wrong JSON type fails the read.
struct AwayKillRow
{
    std::optional<bool> away_kill{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_kill", s.away_kill);
    }
};

} // namespace velmo
