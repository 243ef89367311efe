#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct AwayStatePatch
{
    // "on" or "off".
    QString away_mode_state{};
    QString away_state_at{};
    // Absent keeps the stored message.
    std::optional<QString> away_message{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_mode_state", s.away_mode_state);
        f("away_state_at", s.away_state_at);
        f("away_message", s.away_message);
    }
};

} // namespace velmo
