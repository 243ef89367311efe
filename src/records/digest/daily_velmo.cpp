/*
 * Decodes, encodes and hashes daily digest rows and their insert payloads through the generic
 * record coder, driven by each struct's field list.
 */
#include "records/digest/daily_velmo.h"

namespace velmo {

Result<DailyVelmo, QString> DailyVelmo::fromJson(const QJsonObject &object, DateCoding coding)
{
    return decodeRecord<DailyVelmo>(object, coding);
}

std::optional<QJsonObject> DailyVelmo::toJson(DateCoding coding) const
{
    // The optional from encodeRecord is passed on as it is, so a non-finite number in the content
    // yields none.
    return encodeRecord(*this, coding);
}

size_t qHash(const DailyVelmo &row, size_t seed)
{
    return hashRecord(row, seed);
}

std::optional<QJsonObject> DailyVelmoInsert::toJson() const
{
    // The payload has no dates, so no coding is passed.
    return encodeRecord(*this);
}

} // namespace velmo
