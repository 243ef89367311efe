#pragma once

#include "records/record_json.h"

#include <optional>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct CapabilitiesPatch
{
    bool apple_intelligence_available = false;
    std::optional<bool> cloud_ai_configured{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("apple_intelligence_available", s.apple_intelligence_available);
        f("cloud_ai_configured", s.cloud_ai_configured);
    }
};

} // namespace velmo
