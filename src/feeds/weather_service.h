#pragma once

#include "records/digest/velmo_weather.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <optional>

namespace velmo {

// The program's weather client over the public forecast service. It keeps
// no state; only current conditions are cached (WeatherCache). All
// temperatures are Fahrenheit, in whole degrees. Every call fails quietly:
// no value or an empty list, nothing logged. Call from the main thread.
class WeatherService
{
public:
    // One day of the multi-day forecast.
    struct DayForecast
    {
        QUuid id;
        // Start of the day in the local time zone; the moment the row was
        // built when the service gave no readable day.
        QDateTime date;
        qint64 weatherCode = 0;
        qint64 highF = 0;
        qint64 lowF = 0;
        std::optional<qint64> precipChance;

        bool operator==(const DayForecast &) const = default;
    };

    // One hourly point.
    struct HourForecast
    {
        QUuid id;
        QDateTime time;
        qint64 tempF = 0;
        qint64 weatherCode = 0;
        std::optional<qint64> precipChance;
        bool isDay = true;

        bool operator==(const HourForecast &) const = default;
    };

    // Current conditions with today's high, low and rain chance, under
    // placeName. Served from the cache for 900 s per place (to three
    // decimals) unless bypassCache; a fetched result is always cached.
    static QCoro::Task<std::optional<VelmoWeather>> fetchCurrent(double latitude, double longitude,
                                                                 QString placeName, bool bypassCache);
    // days daily rows in the service's order.
    static QCoro::Task<QList<DayForecast>> fetchDaily(double latitude, double longitude, int days);
    // At most limit hourly points from one hour ago on; none for a limit
    // below 1.
    static QCoro::Task<QList<HourForecast>> fetchHourly(double latitude, double longitude, int limit);

    // Short condition words of a weather interpretation code.
    static QString conditionText(qint64 code);

    // A temperature in whole degrees, halves away from zero.
    static qint64 wholeDegrees(double degrees);
    // A coordinate as the request writes it: shortest round-trip decimal,
    // whole numbers with ".0".
    static QString coordinateText(double degrees);
    // The cache key: both coordinates with three decimals ("40.713,-74.006").
    static QString cacheKey(double latitude, double longitude);
};

size_t qHash(const WeatherService::DayForecast &day, size_t seed = 0);
size_t qHash(const WeatherService::HourForecast &hour, size_t seed = 0);

} // namespace velmo
