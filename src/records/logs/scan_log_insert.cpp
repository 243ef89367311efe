#include "records/logs/scan_log_insert.h"

namespace velmo {

QJsonObject ScanLogInsert::toJson() const
{
    // No floating-point fields, so encoding cannot fail.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

} // namespace velmo
