#include "records/tasks/velmo_task.h"

namespace velmo {

Result<VelmoTask, QString> VelmoTask::fromJson(const QJsonObject &object, DateCoding coding)
{
    return decodeRecord<VelmoTask>(object, coding);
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
