/*
 * Hashes a VelmoStock by feeding each listed field to hashRecord.
 */
#include "records/digest/velmo_stock.h"

namespace velmo {

size_t qHash(const VelmoStock &stock, size_t seed)
{
    return hashRecord(stock, seed);
}

} // namespace velmo
