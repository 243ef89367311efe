/*
 * Hashes the summary over every field in its field list.
 */
#include "records/digest/velmo_imessage_summary.h"

namespace velmo {

size_t qHash(const VelmoIMessageSummary &summary, size_t seed)
{
    return hashRecord(summary, seed);
}

} // namespace velmo
