#pragma once

#include "records/record_json.h"

#include <QString>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoStock
{
    QString ticker{};
    double price = 0.0;
    // 1.25 means up 1.25 %.
    double changePercent = 0.0;

    bool operator==(const VelmoStock &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ticker", s.ticker);
        f("price", s.price);
        f("changePercent", s.changePercent);
    }
};

size_t qHash(const VelmoStock &stock, size_t seed = 0);

} // namespace velmo
