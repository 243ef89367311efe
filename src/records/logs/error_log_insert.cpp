#include "records/logs/error_log_insert.h"

namespace velmo {

QJsonObject ErrorLogInsert::toJson() const
{
    // No numbers, so encoding cannot fail; the row holds no dates either.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

Result<ErrorLogInsert, QString> ErrorLogInsert::fromJson(const QJsonObject &object)
{
    return decodeRecord<ErrorLogInsert>(object, DateCoding::backendTimestamp);
}

} // namespace velmo
