#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// One row of the reads of already handled message sources.
struct SourceIdRow
{
    std::optional<QString> sourceId{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("source_id", s.sourceId);
    }
};

} // namespace velmo
