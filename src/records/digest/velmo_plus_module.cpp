/*
 * Gives VelmoPlusModule its JSON form and hash, both driven by its forEachField list, with dates
 * coded as backend timestamps.
 */
#include "records/digest/velmo_plus_module.h"

namespace velmo {

QJsonObject VelmoPlusModule::toJson() const
{
    // No numbers, so encoding cannot fail.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

Result<VelmoPlusModule, QString> VelmoPlusModule::fromJson(const QJsonObject &object)
{
    return decodeRecord<VelmoPlusModule>(object, DateCoding::backendTimestamp);
}

size_t qHash(const VelmoPlusModule &module, size_t seed)
{
    return hashRecord(module, seed);
}

} // namespace velmo
