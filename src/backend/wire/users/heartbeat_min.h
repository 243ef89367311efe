#pragma once

#include "records/record_json.h"

#include <QString>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct HeartbeatMin
{
    QString last_seen{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("last_seen", s.last_seen);
    }
};

} // namespace velmo
