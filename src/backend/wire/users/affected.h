#pragma once

#include "records/record_json.h"

#include <QString>

namespace velmo {

// One row matched by the capabilities update.
struct Affected
{
    QString id{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
    }
};

} // namespace velmo
