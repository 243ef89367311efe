#include "records/logs/error_log_insert.h"

namespace velmo {

QJsonObject ErrorLogInsert::toJson() const
{
    // No numbers, so encoding cannot fail; the row holds no dates either.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

std::optional<ErrorLogInsert> ErrorLogInsert::fromJson(const QJsonObject &object, QString *error)
{
    return decodeRecord<ErrorLogInsert>(object, DateCoding::backendTimestamp, error);
}

} // namespace velmo
