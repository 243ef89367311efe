#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// Read from the users row: a missing or null member is absent, and a member
// of the wrong JSON type fails the whole read.

// The row as read back whole.
struct SupabaseService::ProfileRow
{
    std::optional<QString> zip_code{};
    std::optional<QString> ai_filter_tier{};
    std::optional<QString> filter_sensitivity{};
    std::optional<bool> apple_intelligence_available{};
    std::optional<bool> cloud_ai_configured{};
    std::optional<bool> scan_paused{};
    std::optional<bool> fda_granted{};
    std::optional<bool> mac_chief_of_staff{};
    std::optional<bool> onboarding_completed{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("zip_code", s.zip_code);
        f("ai_filter_tier", s.ai_filter_tier);
        f("filter_sensitivity", s.filter_sensitivity);
        f("apple_intelligence_available", s.apple_intelligence_available);
        f("cloud_ai_configured", s.cloud_ai_configured);
        f("scan_paused", s.scan_paused);
        f("fda_granted", s.fda_granted);
        f("mac_chief_of_staff", s.mac_chief_of_staff);
        f("onboarding_completed", s.onboarding_completed);
    }
};

} // namespace velmo
