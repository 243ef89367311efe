#include "records/calendar/velmo_event.h"

namespace velmo {

Result<VelmoEvent, QString> VelmoEvent::fromJson(const QJsonObject &object, DateCoding coding)
{
    return decodeRecord<VelmoEvent>(object, coding);
}

// Neither record holds a floating-point field, so encoding cannot fail.
QJsonObject VelmoEvent::toJson(DateCoding coding) const
{
    return *encodeRecord(*this, coding);
}

size_t qHash(const VelmoEvent &event, size_t seed)
{
    return hashRecord(event, seed);
}

QJsonObject VelmoEventInsert::toJson() const
{
    return *encodeRecord(*this);
}

} // namespace velmo
