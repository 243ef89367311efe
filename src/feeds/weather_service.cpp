/*
 * Builds forecast-service requests, decodes the replies and turns them into the program's weather
 * records. Each fetch assembles query pairs for the place, the fields, Fahrenheit and the day
 * count. It sends them through requestForecast, decodes the body with ForecastReply or HourlyReply
 * and maps the reply's parallel arrays by index, filling gaps with defaults. Only fetchCurrent
 * reads and fills WeatherCache, keyed by cacheKey. A failed request, a bad status or an
 * undecodable body ends every fetch with no value or an empty list.
 */
#include "feeds/weather_service.h"

#include "feeds/feed_endpoints.h"
#include "feeds/feed_request.h"
#include "feeds/forecast_reply_p.h"
#include "feeds/weather_cache.h"
#include "foundation/time/clock.h"

#include <QHashFunctions>
#include <QLocale>
#include <QUrlQuery>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Passed to fetchFeed, so each forecast request gives up after 15 s.
constexpr std::chrono::seconds requestTimeout{15};
// Fifteen minutes; WeatherCache::lookup treats an entry this old or older as stale.
constexpr std::chrono::seconds cacheMaxAge{900};

// Comma-joined field names, each list sent as the single value of the "current", "daily" or
// "hourly" query item.
const QString currentFields = u"temperature_2m,precipitation,weather_code,is_day"_s;
const QString dailyFields = u"temperature_2m_max,temperature_2m_min,precipitation_probability_max,weather_code"_s;
const QString hourlyFields = u"temperature_2m,weather_code,precipitation_probability,is_day"_s;

// GET "/v1/forecast" with the query items in order; an empty reply when no
// address can be formed.
QCoro::Task<FeedReply> requestForecast(QList<QPair<QString, QString>> items)
{
    std::optional<QUrl> address = feedAddress(FeedEndpoints::current().forecast, u"/v1/forecast"_s);
    if (!address)
        co_return FeedReply{};
    QUrlQuery query;
    query.setQueryItems(items);
    address->setQuery(query);
    co_return co_await fetchFeed(*address, requestTimeout);
}

// Writes coordinates with coordinateText, so 40 goes out as "40.0" and negative zero as "-0.0".
QList<QPair<QString, QString>> place(double latitude, double longitude)
{
    return {{u"latitude"_s, WeatherService::coordinateText(latitude)},
            {u"longitude"_s, WeatherService::coordinateText(longitude)}};
}

// Asks for Fahrenheit, the place's own time zone ("auto") and days days of data. fetchCurrent
// passes 1, while fetchHourly passes 2 so the hours run past midnight.
QList<QPair<QString, QString>> fahrenheitDays(int days)
{
    return {{u"temperature_unit"_s, u"fahrenheit"_s}, {u"timezone"_s, u"auto"_s},
            {u"forecast_days"_s, QString::number(days)}};
}

// A bounds-checked read for the reply's parallel arrays: an array shorter than the driving one
// gives none rather than failing, and callers then substitute 0. Every caller passes a loop
// counter starting at 0, so the index is never negative.
template<typename T>
std::optional<T> elementAt(const QList<T> &list, qsizetype index)
{
    return index < list.size() ? std::optional<T>(list.at(index)) : std::nullopt;
}

// As elementAt, for arrays whose items may be null. Both an out-of-range index and a null item
// give none.
std::optional<qint64> nullableAt(const QList<std::optional<qint64>> &list, qsizetype index)
{
    return index < list.size() ? list.at(index) : std::nullopt;
}

// High, low and rain chance always come from day 0 of the daily block. The current temperature and
// isDay are set only when the reply has a current block, and a missing is_day there counts as day.
VelmoWeather currentWeather(const ForecastReply &reply, const QString &placeName)
{
    const ForecastReply::Daily &daily = reply.daily;
    VelmoWeather weather;
    weather.location = placeName;
    // The condition falls back from the current code to the first daily code, then to 0. So a
    // reply with no current block and an empty daily code list gives conditionText(0).
    const qint64 code = reply.current ? reply.current->weatherCode : daily.weatherCode.value(0, 0);
    weather.summary = WeatherService::conditionText(code);
    if (!daily.temperatureMax.isEmpty())
        weather.highF = WeatherService::wholeDegrees(daily.temperatureMax.first());
    if (!daily.temperatureMin.isEmpty())
        weather.lowF = WeatherService::wholeDegrees(daily.temperatureMin.first());
    weather.precipChance = nullableAt(daily.precipitationMax, 0);
    if (reply.current) {
        weather.currentF = WeatherService::wholeDegrees(reply.current->temperature);
        weather.isDay = reply.current->isDay.value_or(1) == 1;
    }
    return weather;
}

// Accepts only a "yyyy-MM-dd" day and returns its first moment in zone; any other text gives none.
std::optional<QDateTime> startOfDay(const QString &text, const QTimeZone &zone)
{
    const QDate day = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!day.isValid())
        return std::nullopt;
    return day.startOfDay(zone);
}

// Splits "yyyy-MM-ddTHH:mm" at the T and builds the moment in the given zone. No T, an unreadable
// part or an invalid combined moment gives none.
std::optional<QDateTime> hourStart(const QString &text, const QTimeZone &zone)
{
    // Date and time are read apart so the system's own zone plays no part.
    const qsizetype separator = text.indexOf(u'T');
    if (separator < 0)
        return std::nullopt;
    const QDate day = QDate::fromString(text.left(separator), u"yyyy-MM-dd"_s);
    const QTime time = QTime::fromString(text.mid(separator + 1), u"HH:mm"_s);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime moment(day, time, zone);
    return moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
}

} // namespace

// The cache key holds only rounded coordinates, so two place names for the same point share one
// entry. bypassCache skips the lookup but still stores the fresh result.
QCoro::Task<std::optional<VelmoWeather>> WeatherService::fetchCurrent(double latitude, double longitude,
                                                                      QString placeName, bool bypassCache)
{
    const QString key = cacheKey(latitude, longitude);
    if (!bypassCache) {
        if (std::optional<VelmoWeather> cached = WeatherCache::shared().lookup(key, cacheMaxAge)) {
            // The entry keeps whichever name first fetched it, so the caller's name replaces it on
            // the copy handed back.
            cached->location = placeName;
            co_return cached;
        }
    }
    QList<QPair<QString, QString>> items = place(latitude, longitude);
    items << std::pair{u"current"_s, currentFields} << std::pair{u"daily"_s, dailyFields};
    items << fahrenheitDays(1);
    const FeedReply reply = co_await requestForecast(std::move(items));
    // A failure here returns before store, so an older entry for the key stays in place.
    if (!reply.isOk())
        co_return std::nullopt;
    const std::optional<ForecastReply> forecast = ForecastReply::decode(reply.body);
    if (!forecast)
        co_return std::nullopt;
    const VelmoWeather weather = currentWeather(*forecast, placeName);
    WeatherCache::shared().store(key, weather);
    co_return weather;
}

// Builds one row per daily weather code; shorter temperature or rain arrays give 0 or none for the
// missing days. Each call makes new UUIDs, so rows from two fetches of identical data never
// compare equal.
QCoro::Task<QList<WeatherService::DayForecast>> WeatherService::fetchDaily(double latitude, double longitude,
                                                                           int days)
{
    QList<QPair<QString, QString>> items = place(latitude, longitude);
    items << std::pair{u"daily"_s, dailyFields};
    items << fahrenheitDays(days);
    const FeedReply reply = co_await requestForecast(std::move(items));
    if (!reply.isOk())
        co_return {};
    const std::optional<ForecastReply> forecast = ForecastReply::decode(reply.body);
    if (!forecast)
        co_return {};

    const ForecastReply::Daily &daily = forecast->daily;
    const Clock &clock = Clock::current();
    QList<DayForecast> rows;
    rows.reserve(daily.weatherCode.size());
    for (qsizetype i = 0; i < daily.weatherCode.size(); ++i) {
        std::optional<QDateTime> date;
        // The time array may be absent or short; a day without readable text falls back to
        // clock.now().
        if (daily.time && i < daily.time->size())
            date = startOfDay(daily.time->at(i), clock.timeZone());
        DayForecast row;
        row.id = QUuid::createUuid();
        row.date = date.value_or(clock.now());
        row.weatherCode = daily.weatherCode.at(i);
        row.highF = wholeDegrees(elementAt(daily.temperatureMax, i).value_or(0));
        row.lowF = wholeDegrees(elementAt(daily.temperatureMin, i).value_or(0));
        row.precipChance = nullableAt(daily.precipitationMax, i);
        rows.append(row);
    }
    co_return rows;
}

// Requests two days of hours, drops points more than an hour before now and stops at limit.
// Example: at 14:20 the cut-off is 13:20, so 13:00 is dropped and 14:00, the current hour, is
// kept.
QCoro::Task<QList<WeatherService::HourForecast>> WeatherService::fetchHourly(double latitude, double longitude,
                                                                             int limit)
{
    if (limit < 1)
        co_return {};
    QList<QPair<QString, QString>> items = place(latitude, longitude);
    items << std::pair{u"hourly"_s, hourlyFields};
    items << fahrenheitDays(2);
    const FeedReply reply = co_await requestForecast(std::move(items));
    if (!reply.isOk())
        co_return {};
    const std::optional<HourlyReply> hourly = HourlyReply::decode(reply.body);
    if (!hourly)
        co_return {};

    const Clock &clock = Clock::current();
    const QDateTime cutOff = clock.now().addSecs(-3600);
    QList<HourForecast> points;
    // Skipped points, whether unreadable or too old, do not count toward limit.
    for (qsizetype i = 0; i < hourly->time.size() && points.size() < limit; ++i) {
        const std::optional<QDateTime> time = hourStart(hourly->time.at(i), clock.timeZone());
        if (!time || *time < cutOff)
            continue;
        HourForecast point;
        point.id = QUuid::createUuid();
        point.time = *time;
        point.tempF = wholeDegrees(elementAt(hourly->temperature, i).value_or(0));
        point.weatherCode = elementAt(hourly->weatherCode, i).value_or(0);
        point.precipChance = nullableAt(hourly->precipitation, i);
        // A missing or short is_day array counts the hour as day; otherwise only the value 1 means
        // day.
        point.isDay = !hourly->isDay || i >= hourly->isDay->size() || hourly->isDay->at(i) == 1;
        points.append(point);
    }
    co_return points;
}

// Groups interpretation codes into short phrases; any code not listed gives "Mixed conditions".
QString WeatherService::conditionText(qint64 code)
{
    switch (code) {
    case 0: return u"Clear"_s;
    case 1: case 2: return u"Partly cloudy"_s;
    case 3: return u"Overcast"_s;
    case 45: case 48: return u"Fog"_s;
    case 51: case 53: case 55: return u"Drizzle"_s;
    case 56: case 57: return u"Freezing drizzle"_s;
    case 61: case 63: case 65: return u"Rain"_s;
    case 66: case 67: return u"Freezing rain"_s;
    case 71: case 73: case 75: case 77: return u"Snow"_s;
    case 80: case 81: case 82: return u"Rain showers"_s;
    case 85: case 86: return u"Snow showers"_s;
    case 95: return u"Thunderstorm"_s;
    case 96: case 99: return u"Thunderstorm with hail"_s;
    default: return u"Mixed conditions"_s;
    }
}

qint64 WeatherService::wholeDegrees(double degrees)
{
    // llround rounds halves away from zero: 71.5 gives 72 and -0.5 gives -1.
    return static_cast<qint64>(std::llround(degrees));
}

QString WeatherService::coordinateText(double degrees)
{
    // Zero is handled first so the sign bit survives: -0.0 gives "-0.0".
    if (degrees == 0)
        return std::signbit(degrees) ? u"-0.0"_s : u"0.0"_s;
    // The shortest 'f' form never uses an exponent. 40.7128 stays "40.7128", while 40 comes out as
    // "40" and gains ".0" on the next line. Infinities and NaN are left as QString::number writes
    // them.
    QString text = QString::number(degrees, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(degrees) && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

QString WeatherService::cacheKey(double latitude, double longitude)
{
    // Rounding to three decimals merges nearby points: 40.71284 and 40.71276 both give "40.713".
    return QString::asprintf("%.3f,%.3f", latitude, longitude);
}

size_t qHash(const WeatherService::DayForecast &day, size_t seed)
{
    // Hashes every field that operator== compares, so equal rows hash alike. The presence flag
    // keeps a missing precipChance apart from a stored -1.
    return qHashMulti(seed, day.id, day.date, day.weatherCode, day.highF, day.lowF, day.precipChance.value_or(-1),
                      day.precipChance.has_value());
}

size_t qHash(const WeatherService::HourForecast &hour, size_t seed)
{
    return qHashMulti(seed, hour.id, hour.time, hour.tempF, hour.weatherCode, hour.precipChance.value_or(-1),
                      hour.precipChance.has_value(), hour.isDay);
}

} // namespace velmo
