#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// Read from the users row: a missing or null member is absent, and a member
// of the wrong JSON type fails the whole read.

// The phone's pending away-mode change.
struct SupabaseService::AwayRequest
{
    std::optional<QString> away_msg_request{};
    std::optional<QDateTime> away_ends_request{};
    std::optional<bool> away_enable_request{};

    bool isEmpty() const { return !away_msg_request && !away_ends_request && !away_enable_request; }

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_msg_request", s.away_msg_request);
        f("away_ends_request", s.away_ends_request);
        f("away_enable_request", s.away_enable_request);
    }
};

} // namespace velmo
