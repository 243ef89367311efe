#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoBet
{
    QString sport{};
    QString game{};
    QString bet{};
    QString odds{};
    std::optional<QString> stake{};
    QString why{};

    bool operator==(const VelmoBet &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("sport", s.sport);
        f("game", s.game);
        f("bet", s.bet);
        f("odds", s.odds);
        f("stake", s.stake);
        f("why", s.why);
    }
};

size_t qHash(const VelmoBet &bet, size_t seed = 0);

} // namespace velmo
