#pragma once

#include "records/digest/velmo_team_update.h"
#include "records/record_json.h"

#include <QList>
#include <QStringList>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoSports
{
    QList<VelmoTeamUpdate> nyTeams{};
    QStringList bigStories{};

    bool operator==(const VelmoSports &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("nyTeams", s.nyTeams);
        f("bigStories", s.bigStories);
    }
};

size_t qHash(const VelmoSports &sports, size_t seed = 0);

} // namespace velmo
