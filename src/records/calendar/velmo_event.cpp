#include "records/calendar/velmo_event.h"

namespace velmo {

std::optional<VelmoEvent> VelmoEvent::fromJson(const QJsonObject &object, DateCoding coding, QString *error)
{
    return decodeRecord<VelmoEvent>(object, coding, error);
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
