#pragma once

#include "records/digest/velmo_weather.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <chrono>
#include <optional>

namespace velmo {

// The latest current-conditions result, kept in memory so the home screen and
// the digest share one request per place and quarter hour. It holds one
// entry: every store replaces it, whatever its key. Safe from any thread.
class WeatherCache
{
public:
    static WeatherCache &shared();

    // The stored weather when its key equals key and it is younger than
    // maxAge; a lookup never clears the entry.
    std::optional<VelmoWeather> lookup(const QString &key, std::chrono::milliseconds maxAge) const;
    // Replaces the entry, stamped with the clock's current moment.
    void store(const QString &key, const VelmoWeather &weather);

    // Empties the cache so each test starts without an entry.
    void resetForTesting();

private:
    struct Entry
    {
        QString key;
        QDateTime at;
        VelmoWeather value;
    };

    WeatherCache() = default;

    mutable QMutex m_mutex;
    std::optional<Entry> m_entry;
};

} // namespace velmo
