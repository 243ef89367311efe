/*
 * Keeps one process-wide weather entry behind a mutex. Both lookup and store read the clock before
 * taking the lock. An entry answers only a matching key that is within the given age.
 */
#include "feeds/weather_cache.h"

#include "foundation/time/clock.h"

#include <QMutexLocker>

namespace velmo {

WeatherCache &WeatherCache::shared()
{
    static WeatherCache cache;
    return cache;
}

std::optional<VelmoWeather> WeatherCache::lookup(const QString &key, std::chrono::milliseconds maxAge) const
{
    const QDateTime now = Clock::current().now();
    QMutexLocker locker(&m_mutex);
    if (!m_entry || m_entry->key != key)
        return std::nullopt;
    // An entry exactly maxAge old already misses, because the test is "at least", not "more than".
    if (m_entry->at.msecsTo(now) >= maxAge.count())
        return std::nullopt;
    return m_entry->value;
}

void WeatherCache::store(const QString &key, const VelmoWeather &weather)
{
    const QDateTime now = Clock::current().now();
    QMutexLocker locker(&m_mutex);
    m_entry = Entry{key, now, weather};
}

void WeatherCache::resetForTesting()
{
    QMutexLocker locker(&m_mutex);
    m_entry.reset();
}

} // namespace velmo
