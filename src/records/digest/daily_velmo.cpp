#include "records/digest/daily_velmo.h"

namespace velmo {

std::optional<DailyVelmo> DailyVelmo::fromJson(const QJsonObject &object, DateCoding coding, QString *error)
{
    return decodeRecord<DailyVelmo>(object, coding, error);
}

std::optional<QJsonObject> DailyVelmo::toJson(DateCoding coding) const
{
    return encodeRecord(*this, coding);
}

size_t qHash(const DailyVelmo &row, size_t seed)
{
    return hashRecord(row, seed);
}

std::optional<QJsonObject> DailyVelmoInsert::toJson() const
{
    return encodeRecord(*this);
}

} // namespace velmo
