/*
 * Gives VelmoPlusSection its JSON form and hash, both driven by its forEachField list, with dates
 * coded as backend timestamps.
 */
#include "records/digest/velmo_plus_section.h"

namespace velmo {

QJsonObject VelmoPlusSection::toJson() const
{
    // No numbers, so encoding cannot fail.
    return *encodeRecord(*this, DateCoding::backendTimestamp);
}

Result<VelmoPlusSection, QString> VelmoPlusSection::fromJson(const QJsonObject &object)
{
    return decodeRecord<VelmoPlusSection>(object, DateCoding::backendTimestamp);
}

size_t qHash(const VelmoPlusSection &section, size_t seed)
{
    return hashRecord(section, seed);
}

} // namespace velmo
