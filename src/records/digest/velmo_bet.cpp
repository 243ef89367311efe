/*
 * Hashes a bet over every field in its field list.
 */
#include "records/digest/velmo_bet.h"

namespace velmo {

size_t qHash(const VelmoBet &bet, size_t seed)
{
    return hashRecord(bet, seed);
}

} // namespace velmo
