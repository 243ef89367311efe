#pragma once

#include "records/record_json.h"

#include <QString>

namespace velmo {

// A payload of the users-row operations; an absent optional field is left out.
struct FilterConfigPatch
{
    QString ai_filter_tier{};
    QString filter_sensitivity{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ai_filter_tier", s.ai_filter_tier);
        f("filter_sensitivity", s.filter_sensitivity);
    }
};

} // namespace velmo
