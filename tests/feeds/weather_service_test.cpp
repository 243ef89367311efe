/*
 * Tests WeatherService's current, daily and hourly fetches against a FakeHttpServer whose address
 * reaches the service through VELMO_FORECAST_BASE_URL. The tests also cover the shared
 * WeatherCache and the helpers for condition words, rounding, coordinate text and cache keys.
 * setUp clears the cache and starts the server before each test, and tearDown undoes both, so no
 * cached entry or handler carries from one test into the next. Each test scripts the reply, runs a
 * coroutine to completion with QCoro::waitFor, and then checks the returned values and the
 * requests the server recorded. Time moves only through the manual clock, which the cache-age and
 * hourly-window checks rely on.
 */
#include "feeds/weather_cache.h"
#include "feeds/weather_service.h"

#include "fake_http_server.h"
#include "feed_replies.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Items = QList<QPair<QString, QString>>;

// Builds a compact reply holding a daily object, and a current object only when one is given;
// withDaily(d) has no "current" key at all, which the "no current" rows depend on.
QByteArray withDaily(QJsonObject daily, std::optional<QJsonObject> current = std::nullopt)
{
    QJsonObject reply{{u"daily"_s, daily}};
    if (current)
        reply.insert(u"current"_s, *current);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QJsonObject fullDaily()
{
    // Takes the daily object of the shared fixture reply, so a row can change one array and keep
    // the rest valid; the 38, 28 and 20 expected in every row built on it come from this fixture.
    return QJsonDocument::fromJson(forecastCurrentReply()).object().value(u"daily"_s).toObject();
}

// Builds one hourly entry per time, with temperature 50 plus the index (index 4 reads 54), code 0
// and a null rain chance; is_day is added only when given, and it may be shorter than times.
QJsonObject hourlyReply(const QStringList &times, std::optional<QJsonArray> isDay = std::nullopt)
{
    QJsonArray temperatures;
    QJsonArray codes;
    QJsonArray precipitation;
    for (qsizetype i = 0; i < times.size(); ++i) {
        temperatures.append(50.0 + double(i));
        codes.append(0);
        precipitation.append(QJsonValue::Null);
    }
    QJsonObject hourly{{u"time"_s, QJsonArray::fromStringList(times)},
                       {u"temperature_2m"_s, temperatures},
                       {u"weather_code"_s, codes},
                       {u"precipitation_probability"_s, precipitation}};
    if (isDay)
        hourly.insert(u"is_day"_s, *isDay);
    return {{u"hourly"_s, hourly}};
}

} // namespace

// Fixture for the weather tests; each private slot runs between setUp and tearDown.
class WeatherServiceTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // The cache is process-wide, so it is cleared both before and after each test.
        WeatherCache::shared().resetForTesting();
        m_server = std::make_unique<FakeHttpServer>();
        // The service takes its base URL from this variable, so every request in these tests lands
        // on the fake server.
        qputenv("VELMO_FORECAST_BASE_URL", m_server->url().toString().toUtf8());
    }
    void tearDown() override
    {
        qunsetenv("VELMO_FORECAST_BASE_URL");
        m_server.reset();
        WeatherCache::shared().resetForTesting();
    }

private slots:
    void currentConditionsAreSharedForAQuarterHour();
    void bypassingTheCacheStillStores();
    void eachCallSendsItsQueryItemsInOrder_data();
    void eachCallSendsItsQueryItemsInOrder();
    void currentConditionsFromTheReply_data();
    void currentConditionsFromTheReply();
    void badRepliesGiveNothingAndKeepTheCache_data();
    void badRepliesGiveNothingAndKeepTheCache();
    void unreachableServiceGivesNothing();
    void dailyRowsFillGapsWithDefaults();
    void hourlyPointsStartAnHourAgo_data();
    void hourlyPointsStartAnHourAgo();
    void hourlyPointsStopAtTheLimit();
    void conditionWords_data();
    void conditionWords();
    void numbersAsWrittenAndRounded();

private:
    // Runs fetchCurrent to completion; bypass true skips the cache lookup, but
    // bypassingTheCacheStillStores shows that the answer is still stored.
    std::optional<VelmoWeather> current(double lat, double lon, const QString &place, bool bypass = false)
    {
        return QCoro::waitFor(WeatherService::fetchCurrent(lat, lon, place, bypass));
    }
    // Every later forecast request gets this answer.
    void answerForecast(const QByteArray &body, int status = 200)
    {
        // body and status are captured by value, so the reply outlives the caller's buffer; the
        // recorded request is not looked at, so any path or query gets the same answer.
        m_server->setHandler([body, status](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::json(body, status);
        });
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void WeatherServiceTest::currentConditionsAreSharedForAQuarterHour()
{
    answerForecast(forecastCurrentReply());
    // The cache is empty, so this call sends request 1.
    const std::optional<VelmoWeather> first = current(40.71281, -74.00597, u"New York"_s);
    QVERIFY(first);
    QCOMPARE(first->location, u"New York"_s);

    // Coordinates that differ from the fourth decimal on share the entry,
    // served under the new place name.
    clock().advance(899s);
    // After 899 s, one second inside the 900 s lifetime, 40.71279 rounds to 40.713 just as
    // 40.71281 does, so the key matches and no request is sent.
    const std::optional<VelmoWeather> hit = current(40.71279, -74.00597, u"Manhattan"_s);
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(hit);
    QCOMPARE(hit->location, u"Manhattan"_s);
    QCOMPARE(hit->currentF, first->currentF);

    // At exactly 900 s the entry counts as stale, so the same coordinates send request 2.
    clock().advance(1s);
    QVERIFY(current(40.71281, -74.00597, u"New York"_s));
    QCOMPARE(m_server->requests().size(), 2);

    // A, B, A: the entry holds B, so the third call asks again.
    QVERIFY(current(51.5, -0.12, u"London"_s));
    QVERIFY(current(40.71281, -74.00597, u"New York"_s));
    // London sends request 3 and replaces the single entry, so New York then sends request 4 even
    // though its data was fresh.
    QCOMPARE(m_server->requests().size(), 4);
}

void WeatherServiceTest::bypassingTheCacheStillStores()
{
    answerForecast(forecastCurrentReply());
    QVERIFY(current(40.0, -74.0, u"A"_s));
    // bypass forces request 2 even though a fresh entry exists.
    QVERIFY(current(40.0, -74.0, u"A"_s, true));
    QCOMPARE(m_server->requests().size(), 2);
    // The key carries three decimals per coordinate, so (40, -74) is stored as "40.000,-74.000"
    // and is read back with the same 900 s age limit.
    QCOMPARE(WeatherCache::shared().lookup(u"40.000,-74.000"_s, 900s)->location, u"A"_s);
    // A normal call after the bypass is served from the entry that the bypass stored, so the count
    // stays at 2.
    QVERIFY(current(40.0, -74.0, u"A"_s));
    QCOMPARE(m_server->requests().size(), 2);
}

// Each row lists the exact query items one fetch must send; queryItems returns a list, so both
// order and duplicates count.
void WeatherServiceTest::eachCallSendsItsQueryItemsInOrder_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<Items>("items");

    // The current and daily calls share this daily field list, and the hourly call asks for none
    // of it.
    const QString daily = u"temperature_2m_max,temperature_2m_min,precipitation_probability_max,weather_code"_s;
    // Latitude 40 is written "40.0" by coordinateText, while longitude keeps all five decimals;
    // the current call asks for one forecast day.
    QTest::newRow("current") << 0
                             << Items{{u"latitude"_s, u"40.0"_s},
                                      {u"longitude"_s, u"-74.00597"_s},
                                      {u"current"_s, u"temperature_2m,precipitation,weather_code,is_day"_s},
                                      {u"daily"_s, daily},
                                      {u"temperature_unit"_s, u"fahrenheit"_s},
                                      {u"timezone"_s, u"auto"_s},
                                      {u"forecast_days"_s, u"1"_s}};
    QTest::newRow("daily") << 1
                           << Items{{u"latitude"_s, u"40.0"_s},
                                    {u"longitude"_s, u"-74.00597"_s},
                                    {u"daily"_s, daily},
                                    {u"temperature_unit"_s, u"fahrenheit"_s},
                                    {u"timezone"_s, u"auto"_s},
                                    {u"forecast_days"_s, u"7"_s}};
    QTest::newRow("hourly") << 2
                            << Items{{u"latitude"_s, u"40.0"_s},
                                     {u"longitude"_s, u"-74.00597"_s},
                                     {u"hourly"_s, u"temperature_2m,weather_code,precipitation_probability,is_day"_s},
                                     {u"temperature_unit"_s, u"fahrenheit"_s},
                                     {u"timezone"_s, u"auto"_s},
                                     {u"forecast_days"_s, u"2"_s}};
}

void WeatherServiceTest::eachCallSendsItsQueryItemsInOrder()
{
    QFETCH(int, call);
    QFETCH(Items, items);
    // A 500 answer makes the fetch give up, so only the outgoing request is checked.
    answerForecast("{}", 500);
    if (call == 0)
        current(40, -74.00597, u"X"_s);
    else if (call == 1)
        QCoro::waitFor(WeatherService::fetchDaily(40, -74.00597, 7));
    else
        QCoro::waitFor(WeatherService::fetchHourly(40, -74.00597, 18));
    // One request per fetch, with no retry after the 500.
    QCOMPARE(m_server->requests().size(), 1);
    const RecordedRequest request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, u"/v1/forecast"_s);
    // FullyDecoded lets the comma-separated field lists compare as plain text.
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded), items);
}

// Each row pairs a reply with the VelmoWeather expected for place "P"; fields the row leaves out
// are expected to be empty.
void WeatherServiceTest::currentConditionsFromTheReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<VelmoWeather>("expected");

    // 72.5 rounds away from zero to 73, and is_day 0 reads as night.
    const QJsonObject now{{u"temperature_2m"_s, 72.5}, {u"weather_code"_s, 2}, {u"is_day"_s, 0}};
    QTest::newRow("current with night")
        << withDaily(fullDaily(), now) << VelmoWeather{u"P"_s, u"Partly cloudy"_s, 38, 28, 73, 20, false};
    // -3.5 rounds away from zero to -4.
    QTest::newRow("is_day missing reads as day")
        << withDaily(fullDaily(), QJsonObject{{u"temperature_2m"_s, -3.5}, {u"weather_code"_s, 0}})
        << VelmoWeather{u"P"_s, u"Clear"_s, 38, 28, -4, 20, true};
    // 71.49 rounds down to 71, and a null is_day counts the same as a missing one.
    QTest::newRow("is_day null reads as day")
        << withDaily(fullDaily(),
                     QJsonObject{{u"temperature_2m"_s, 71.49}, {u"weather_code"_s, 3}, {u"is_day"_s, QJsonValue::Null}})
        << VelmoWeather{u"P"_s, u"Overcast"_s, 38, 28, 71, 20, true};
    // Without a current object the temperature and day flag stay empty, and the words come from
    // daily weather_code[0].
    QTest::newRow("no current: words from the first daily code")
        << withDaily(fullDaily()) << VelmoWeather{u"P"_s, u"Overcast"_s, 38, 28, {}, 20, {}};

    QJsonObject empty{{u"temperature_2m_max"_s, QJsonArray()}, {u"temperature_2m_min"_s, QJsonArray()},
                      {u"precipitation_probability_max"_s, QJsonArray()}, {u"weather_code"_s, QJsonArray()}};
    // With every daily array empty the fetch still gives a value rather than nothing: only the
    // place and "Clear" are set, the words conditionText gives for code 0.
    QTest::newRow("empty arrays, no current") << withDaily(empty) << VelmoWeather{u"P"_s, u"Clear"_s};

    QJsonObject nullRain = fullDaily();
    // A null first rain chance empties only that field and keeps the rest; the 40 at index 1 is
    // never used.
    nullRain.insert(u"precipitation_probability_max"_s, QJsonArray{QJsonValue::Null, 40});
    QTest::newRow("null first rain chance")
        << withDaily(nullRain) << VelmoWeather{u"P"_s, u"Overcast"_s, 38, 28, {}, {}, {}};
}

void WeatherServiceTest::currentConditionsFromTheReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(VelmoWeather, expected);
    answerForecast(reply);
    // Coordinates (1, 2) are never cached beforehand, so every row reads its reply from the
    // server.
    QCOMPARE(current(1, 2, u"P"_s), std::optional<VelmoWeather>(expected));
}

// Every row must make both fetchCurrent and fetchDaily give nothing.
void WeatherServiceTest::badRepliesGiveNothingAndKeepTheCache_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray good = forecastCurrentReply();
    // A good body under a 304 or a 500 status still counts as a failure.
    QTest::newRow("304") << good << 304;
    QTest::newRow("500") << good << 500;
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 200;
    QTest::newRow("no daily") << QByteArray(R"({"current":{"temperature_2m":1,"weather_code":0}})") << 200;

    QJsonObject wrongType = fullDaily();
    // A code sent as the text "3" is rejected rather than converted, and 2.5 is rejected because
    // it is not whole.
    wrongType.insert(u"weather_code"_s, QJsonArray{u"3"_s});
    QTest::newRow("code as text") << withDaily(wrongType) << 200;
    QJsonObject fraction = fullDaily();
    fraction.insert(u"weather_code"_s, QJsonArray{2.5});
    QTest::newRow("code not whole") << withDaily(fraction) << 200;
    QJsonObject nullTemperature = fullDaily();
    // A null maximum temperature fails the whole reply, while a null rain chance only empties one
    // field.
    nullTemperature.insert(u"temperature_2m_max"_s, QJsonArray{QJsonValue::Null});
    QTest::newRow("null temperature") << withDaily(nullTemperature) << 200;
    QJsonObject missingMin = fullDaily();
    missingMin.remove(u"temperature_2m_min"_s);
    QTest::newRow("missing array") << withDaily(missingMin) << 200;
    // A current object without weather_code fails the reply, although a missing is_day does not.
    QTest::newRow("current without code")
        << withDaily(fullDaily(), QJsonObject{{u"temperature_2m"_s, 1}}) << 200;
    QTest::newRow("daily is null") << QByteArray(R"({"daily":null})") << 200;
}

void WeatherServiceTest::badRepliesGiveNothingAndKeepTheCache()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const VelmoWeather kept{u"Kept"_s, u"Clear"_s};
    // Stored at the clock's start under the key that cacheKey gives for (9, 9).
    WeatherCache::shared().store(u"9.000,9.000"_s, kept);
    // 901 s makes the entry stale, so the bad reply really is fetched instead of the entry being
    // served.
    clock().advance(901s);

    answerForecast(body, status);
    QVERIFY(!current(9, 9, u"Kept"_s));
    QVERIFY(QCoro::waitFor(WeatherService::fetchDaily(9, 9, 7)).isEmpty());
    // One request per fetch, and neither failure falls back to the stale entry.
    QCOMPARE(m_server->requests().size(), 2);

    // The stale entry stays where it was, and is still not served.
    clock().setNow(clock().now().addSecs(-901));
    // Winding the clock back 901 s makes the entry fresh again, which shows the failed fetches
    // neither removed nor overwrote it.
    QCOMPARE(WeatherCache::shared().lookup(u"9.000,9.000"_s, 900s), std::optional<VelmoWeather>(kept));
}

void WeatherServiceTest::unreachableServiceGivesNothing()
{
    const QUrl closed = m_server->url();
    // Destroying the server leaves its address with nothing listening, so the connection itself
    // fails.
    m_server.reset();
    qputenv("VELMO_FORECAST_BASE_URL", closed.toString().toUtf8());
    QVERIFY(!current(1, 1, u"P"_s));
    QVERIFY(QCoro::waitFor(WeatherService::fetchHourly(1, 1, 18)).isEmpty());

    // A value that is not a URL also gives an empty result.
    qputenv("VELMO_FORECAST_BASE_URL", "not a url");
    QVERIFY(QCoro::waitFor(WeatherService::fetchDaily(1, 1, 7)).isEmpty());
}

void WeatherServiceTest::dailyRowsFillGapsWithDefaults()
{
    const QTimeZone newYork("America/New_York");
    // Daily dates are read as local midnight in the clock's time zone.
    clock().setTimeZone(newYork);
    // The arrays differ in length: the row count follows weather_code (3 entries), and a short
    // array or an unreadable entry gives that row a default.
    QJsonObject daily{{u"time"_s, QJsonArray{u"2026-01-15"_s, u"15/01/2026"_s}},
                      {u"temperature_2m_max"_s, QJsonArray{40.5}},
                      {u"temperature_2m_min"_s, QJsonArray{30.4, 31.5}},
                      {u"precipitation_probability_max"_s, QJsonArray{QJsonValue::Null, 5}},
                      {u"weather_code"_s, QJsonArray{61, 0, 3}}};
    answerForecast(withDaily(daily));
    const QList<WeatherService::DayForecast> rows = QCoro::waitFor(WeatherService::fetchDaily(1, 2, 7));
    QCOMPARE(rows.size(), 3);
    // "2026-01-15" becomes midnight in New York.
    QCOMPARE(rows[0].date, QDateTime(QDate(2026, 1, 15), QTime(0, 0), newYork));
    QCOMPARE(rows[0].weatherCode, 61);
    QCOMPARE(rows[0].highF, 41);
    QCOMPARE(rows[0].lowF, 30);
    QVERIFY(!rows[0].precipChance);
    // An unreadable day and a missing one read as the moment of building.
    QCOMPARE(rows[1].date, clock().now());
    QCOMPARE(rows[2].date, clock().now());
    // Index 1 has no maximum, so highF is 0, and its minimum 31.5 rounds to 32; row 0 rounds 40.5
    // to 41 and 30.4 to 30.
    QCOMPARE(rows[1].highF, 0);
    QCOMPARE(rows[1].lowF, 32);
    QCOMPARE(rows[1].precipChance, std::optional<qint64>(5));
    // Index 2 has no minimum and no rain chance, so lowF is 0 and precipChance is empty.
    QCOMPARE(rows[2].lowF, 0);
    QVERIFY(!rows[2].precipChance);
    // Rows 0 and 1 get distinct ids.
    QVERIFY(rows[0].id != rows[1].id);

    daily.remove(u"time"_s);
    // With weather_code empty no rows are built, even though the other arrays still hold values.
    daily.insert(u"weather_code"_s, QJsonArray());
    answerForecast(withDaily(daily));
    QVERIFY(QCoro::waitFor(WeatherService::fetchDaily(1, 2, 7)).isEmpty());
}

void WeatherServiceTest::hourlyPointsStartAnHourAgo_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QStringList>("kept");

    // The window starts one hour before now, and a point exactly at that start is kept: 10:20
    // starts at 09:20 and keeps 10:00 and 11:00, while 10:00 starts at 09:00 and keeps 09:00 too.
    QTest::newRow("10:20 keeps 10:00 on") << QTime(10, 20) << QStringList{u"10:00"_s, u"11:00"_s};
    QTest::newRow("10:00 keeps 09:00 too") << QTime(10, 0) << QStringList{u"09:00"_s, u"10:00"_s, u"11:00"_s};
}

void WeatherServiceTest::hourlyPointsStartAnHourAgo()
{
    QFETCH(QTime, now);
    QFETCH(QStringList, kept);
    const QTimeZone newYork("America/New_York");
    clock().setTimeZone(newYork);
    clock().setNow(QDateTime(QDate(2026, 1, 15), now, newYork));
    // "2026-01-15 09:30" has a space instead of "T", so it is not read, and it is missing from
    // both rows even though the 09:20 start would include it.
    const QStringList times{u"2026-01-15T08:00"_s, u"2026-01-15T09:00"_s, u"2026-01-15 09:30"_s,
                            u"2026-01-15T10:00"_s, u"2026-01-15T11:00"_s};
    // is_day has four entries for five times.
    answerForecast(QJsonDocument(hourlyReply(times, QJsonArray{1, 1, 1, 0})).toJson());

    const QList<WeatherService::HourForecast> points = QCoro::waitFor(WeatherService::fetchHourly(1, 2, 18));
    QStringList shown;
    for (const WeatherService::HourForecast &point : points)
        shown.append(point.time.toTimeZone(newYork).toString(u"HH:mm"_s));
    // Times are compared as New York wall-clock hours.
    QCOMPARE(shown, kept);
    // 10:00 is index 3 (is_day 0); 11:00 has no is_day element.
    QCOMPARE(points.at(points.size() - 2).isDay, false);
    QCOMPARE(points.last().isDay, true);
    // 11:00 is index 4, so its temperature is 50 + 4 = 54.
    QCOMPARE(points.last().tempF, 54);
    QVERIFY(!points.last().precipChance);
}

void WeatherServiceTest::hourlyPointsStopAtTheLimit()
{
    answerForecast(forecastHourlyReply());
    const QList<WeatherService::HourForecast> points = QCoro::waitFor(WeatherService::fetchHourly(1, 2, 18));
    // The list is cut at the 18 requested, and the first point kept is 11:00 UTC.
    QCOMPARE(points.size(), 18);
    QCOMPARE(points.first().time, QDateTime(QDate(2026, 1, 15), QTime(11, 0), QTimeZone::utc()));

    // A limit of 0 gives an empty list without sending a request, so the count stays at 1.
    QVERIFY(QCoro::waitFor(WeatherService::fetchHourly(1, 2, 0)).isEmpty());
    QCOMPARE(m_server->requests().size(), 1);
}

void WeatherServiceTest::conditionWords_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");

    // Codes are grouped by their words; the last group holds codes outside the known set,
    // including 4, 98, 100 and a negative.
    const QList<std::pair<QList<int>, QString>> table{
        {{0}, u"Clear"_s},
        {{1, 2}, u"Partly cloudy"_s},
        {{3}, u"Overcast"_s},
        {{45, 48}, u"Fog"_s},
        {{51, 53, 55}, u"Drizzle"_s},
        {{56, 57}, u"Freezing drizzle"_s},
        {{61, 63, 65}, u"Rain"_s},
        {{66, 67}, u"Freezing rain"_s},
        {{71, 73, 75, 77}, u"Snow"_s},
        {{80, 81, 82}, u"Rain showers"_s},
        {{85, 86}, u"Snow showers"_s},
        {{95}, u"Thunderstorm"_s},
        {{96, 99}, u"Thunderstorm with hail"_s},
        {{4, 100, -1, 98}, u"Mixed conditions"_s},
    };
    for (const auto &[codes, words] : table) {
        for (int code : codes)
            QTest::addRow("%d", code) << code << words;
    }
}

void WeatherServiceTest::conditionWords()
{
    QFETCH(int, code);
    QFETCH(QString, words);
    QCOMPARE(WeatherService::conditionText(code), words);
}

void WeatherServiceTest::numbersAsWrittenAndRounded()
{
    // wholeDegrees rounds halves away from zero, so 72.5 gives 73 and -3.5 gives -4, and 71.49
    // gives 71.
    QCOMPARE(WeatherService::wholeDegrees(72.5), 73);
    QCOMPARE(WeatherService::wholeDegrees(-3.5), -4);
    QCOMPARE(WeatherService::wholeDegrees(71.49), 71);
    // coordinateText keeps at least one decimal and otherwise writes the shortest text that reads
    // back as the same double, so 0.1 + 0.2 shows 17 digits, -0.0 keeps its sign, and 0.00001 is
    // not given an exponent.
    QCOMPARE(WeatherService::coordinateText(40), u"40.0"_s);
    QCOMPARE(WeatherService::coordinateText(-0.0), u"-0.0"_s);
    QCOMPARE(WeatherService::coordinateText(40.71281), u"40.71281"_s);
    QCOMPARE(WeatherService::coordinateText(0.1 + 0.2), u"0.30000000000000004"_s);
    QCOMPARE(WeatherService::coordinateText(0.00001), u"0.00001"_s);
    // cacheKey rounds each coordinate to three decimals: 40.71281 gives 40.713 and -74.00597 gives
    // -74.006.
    QCOMPARE(WeatherService::cacheKey(40.71281, -74.00597), u"40.713,-74.006"_s);
}

VELMO_TEST_CLASS(WeatherServiceTest)
#include "weather_service_test.moc"
