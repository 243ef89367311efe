#pragma once

#include "records/record_json.h"

#include <QDateTime>

#include <optional>

namespace velmo {

// A single-column read of the users row, taking the first row. A missing or
// null member reads as absent; a member of the wrong JSON type fails the read.
struct IOSLastOpenRow
{
    std::optional<QDateTime> ios_last_open{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ios_last_open", s.ios_last_open);
    }
};

} // namespace velmo
