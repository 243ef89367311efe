#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct HeartbeatFull
{
    QString last_seen{};
    std::optional<bool> fda_granted{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("last_seen", s.last_seen);
        f("fda_granted", s.fda_granted);
    }
};

} // namespace velmo
