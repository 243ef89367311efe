/*
 * Hashes a news item over every field in its field list.
 */
#include "records/digest/velmo_news_item.h"

namespace velmo {

size_t qHash(const VelmoNewsItem &item, size_t seed)
{
    return hashRecord(item, seed);
}

} // namespace velmo
