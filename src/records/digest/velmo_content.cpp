#include "records/digest/velmo_content.h"

namespace velmo {

Result<VelmoContent, QString> VelmoContent::fromJson(const QJsonObject &object)
{
    return decodeRecord<VelmoContent>(object, DateCoding::backendTimestamp);
}

std::optional<QJsonObject> VelmoContent::toJson() const
{
    return encodeRecord(*this);
}

size_t qHash(const VelmoWeather &weather, size_t seed)
{
    return hashRecord(weather, seed);
}

size_t qHash(const VelmoNewsItem &item, size_t seed)
{
    return hashRecord(item, seed);
}

size_t qHash(const VelmoTeamUpdate &update, size_t seed)
{
    return hashRecord(update, seed);
}

size_t qHash(const VelmoSports &sports, size_t seed)
{
    return hashRecord(sports, seed);
}

size_t qHash(const VelmoIMessageSummary &summary, size_t seed)
{
    return hashRecord(summary, seed);
}

size_t qHash(const VelmoStock &stock, size_t seed)
{
    return hashRecord(stock, seed);
}

size_t qHash(const VelmoBet &bet, size_t seed)
{
    return hashRecord(bet, seed);
}

size_t qHash(const VelmoContent &content, size_t seed)
{
    return hashRecord(content, seed);
}

} // namespace velmo
