#pragma once

#include "records/record_json.h"

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct AwayKillPatch
{
    bool away_kill = false;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_kill", s.away_kill);
    }
};

} // namespace velmo
