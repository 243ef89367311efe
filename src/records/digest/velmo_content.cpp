/*
 * Decodes, encodes and hashes the digest document through the generic record coder.
 */
#include "records/digest/velmo_content.h"

namespace velmo {

Result<VelmoContent, QString> VelmoContent::fromJson(const QJsonObject &object)
{
    // This entry point always decodes with the backend's timestamp coding; it takes no coding
    // argument.
    return decodeRecord<VelmoContent>(object, DateCoding::backendTimestamp);
}

std::optional<QJsonObject> VelmoContent::toJson() const
{
    return encodeRecord(*this);
}

size_t qHash(const VelmoContent &content, size_t seed)
{
    return hashRecord(content, seed);
}

} // namespace velmo
