/*
 * Hashes a VelmoTeamUpdate by feeding its listed fields to hashRecord.
 */
#include "records/digest/velmo_team_update.h"

namespace velmo {

size_t qHash(const VelmoTeamUpdate &update, size_t seed)
{
    return hashRecord(update, seed);
}

} // namespace velmo
