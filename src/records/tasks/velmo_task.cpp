#include "records/tasks/velmo_task.h"

namespace velmo {

std::optional<VelmoTask> VelmoTask::fromJson(const QJsonObject &object, DateCoding coding, QString *error)
{
    return decodeRecord<VelmoTask>(object, coding, error);
}

// Neither record holds a floating-point field, so encoding cannot fail.
QJsonObject VelmoTask::toJson(DateCoding coding) const
{
    return *encodeRecord(*this, coding);
}

size_t qHash(const VelmoTask &task, size_t seed)
{
    return hashRecord(task, seed);
}

QJsonObject VelmoTaskInsert::toJson() const
{
    return *encodeRecord(*this);
}

} // namespace velmo
