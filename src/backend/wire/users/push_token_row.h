#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A single-column read of the users row, taking the first row. A missing or
// null member reads as absent; a member of the wrong JSON type fails the read.
struct PushTokenRow
{
    std::optional<QString> apns_token{};
    std::optional<QString> apns_environment{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("apns_token", s.apns_token);
        f("apns_environment", s.apns_environment);
    }
};

} // namespace velmo
