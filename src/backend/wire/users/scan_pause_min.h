#pragma once

#include "records/record_json.h"

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct ScanPauseMin
{
    bool scan_paused = false;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_paused", s.scan_paused);
    }
};

} // namespace velmo
