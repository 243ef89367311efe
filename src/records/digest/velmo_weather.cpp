/*
 * Hashes a VelmoWeather by feeding its listed fields to hashRecord.
 */
#include "records/digest/velmo_weather.h"

namespace velmo {

size_t qHash(const VelmoWeather &weather, size_t seed)
{
    return hashRecord(weather, seed);
}

} // namespace velmo
