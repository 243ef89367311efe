#pragma once

#include "records/record_json.h"

#include <QString>

namespace velmo {

// One row of the backend function my_sender_bars: a sender and the
// confidence an item of theirs must reach.
struct SenderBarRow
{
    QString sender{};
    double bar = 0.0;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("sender", s.sender);
        f("bar", s.bar);
    }
};

} // namespace velmo
