#pragma once

#include "records/record_json.h"

#include <QDateTime>

#include <optional>

namespace velmo {

// A single-column read of the users row, taking the first row. A missing or
// null member reads as absent; a member of the wrong JSON type fails the read.
struct ScanRequestRow
{
    std::optional<QDateTime> scan_requested_at{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_requested_at", s.scan_requested_at);
    }
};

} // namespace velmo
