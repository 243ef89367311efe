/*
 * Encodes a scan_usage row, giving none when the cost is not finite.
 */
#include "records/logs/scan_usage_insert.h"

namespace velmo {

std::optional<QJsonObject> ScanUsageInsert::toJson() const
{
    return encodeRecord(*this, DateCoding::backendTimestamp);
}

} // namespace velmo
