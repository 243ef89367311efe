/*
 * Hashes a VelmoSports by feeding each listed field to hashRecord.
 */
#include "records/digest/velmo_sports.h"

namespace velmo {

size_t qHash(const VelmoSports &sports, size_t seed)
{
    return hashRecord(sports, seed);
}

} // namespace velmo
