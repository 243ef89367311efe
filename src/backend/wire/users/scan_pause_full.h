#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct ScanPauseFull
{
    bool scan_paused = false;
    // Given only when pausing, so resuming keeps the stored pause time.
    std::optional<QString> scan_paused_at{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_paused", s.scan_paused);
        f("scan_paused_at", s.scan_paused_at);
    }
};

} // namespace velmo
