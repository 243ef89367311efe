/*
 * Encodes an insert through the shared encoder, which can give none.
 */
#include "records/review/pending_item_insert.h"

namespace velmo {

std::optional<QJsonObject> PendingItemInsert::toJson(DateCoding coding) const
{
    return encodeRecord(*this, coding);
}

} // namespace velmo
