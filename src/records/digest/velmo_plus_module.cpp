#include "records/digest/velmo_plus_module.h"

namespace velmo {

QJsonObject VelmoPlusModule::toJson() const
{
    // No numbers, so encoding cannot fail.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

std::optional<VelmoPlusModule> VelmoPlusModule::fromJson(const QJsonObject &object, QString *error)
{
    return decodeRecord<VelmoPlusModule>(object, DateCoding::backendTimestamp, error);
}

size_t qHash(const VelmoPlusModule &module, size_t seed)
{
    return hashRecord(module, seed);
}

} // namespace velmo
