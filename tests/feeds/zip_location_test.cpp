/*
 * Tests ZipLocation::resolve, which turns ZIP text into a place by trying three sources in turn:
 * the DefaultsStore cache under "ziploc." plus the cleaned text, then a JSON table file, then a
 * lookup service reached through VELMO_ZIP_LOOKUP_BASE_URL. A hit from the table or the service is
 * cached as JSON bytes, while service failures are not cached. setUp starts a FakeHttpServer and
 * writes a one-record table in the temporary home. tearDown restores the bundled table and stops
 * the server. Each test runs the coroutine with QCoro::waitFor and checks the result, the cache
 * contents and the recorded requests.
 */
#include "feeds/zip_location.h"
#include "platform/defaults_store.h"

#include "fake_http_server.h"
#include "feed_replies.h"
#include "test_case.h"
#include "test_environment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

using Place = ZipLocation::Resolved;

// One table record, with state always "ST" and coordinates (1, 2) unless given.
QJsonObject record(const QString &zip, const QString &city, double lat = 1, double lon = 2)
{
    return {{u"zip"_s, zip}, {u"city"_s, city}, {u"state"_s, u"ST"_s}, {u"lat"_s, lat}, {u"lon"_s, lon}};
}

// A service reply with one place, whose latitude and longitude are strings.
QByteArray placesReply(const QString &lat, const QString &lon, const QString &name = u"Town"_s)
{
    const QJsonObject place{{u"place name"_s, name}, {u"latitude"_s, lat}, {u"longitude"_s, lon},
                            {u"state abbreviation"_s, u"NY"_s}};
    return QJsonDocument(QJsonObject{{u"places"_s, QJsonArray{place}}}).toJson();
}

} // namespace

class ZipLocationTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_server = std::make_unique<FakeHttpServer>();
        qputenv("VELMO_ZIP_LOOKUP_BASE_URL", m_server->url().toString().toUtf8());
        // The default table knows only 12345.
        writeTable(QJsonArray{record(u"12345"_s, u"Schenectady"_s, 42.8, -73.9)});
    }
    void tearDown() override
    {
        qunsetenv("VELMO_ZIP_LOOKUP_BASE_URL");
        // nullopt brings back the bundled table, so one test's table path does not reach the next.
        ZipLocation::setTablePath(std::nullopt);
        m_server.reset();
    }

private slots:
    void textIsTrimmedAndCut_data();
    void textIsTrimmedAndCut();
    void shortTextLooksNothingUp();
    void tableHitIsCachedAsBytes();
    void cacheWinsOverTable();
    void earlierTableRecordWins();
    void unusableTableFallsToTheService_data();
    void unusableTableFallsToTheService();
    void serviceFailuresCacheNothing_data();
    void serviceFailuresCacheNothing();
    void serviceUsesTheFirstPlace();
    void cachedValueOfAnotherKindIsAMiss();
    void zipCannotChangeTheRequest();
    void bundledTableAnswers();

private:
    void writeTable(const QJsonArray &records)
    {
        writeTableText(QJsonDocument(records).toJson());
    }
    void writeTableText(const QByteArray &text)
    {
        // Every write in a test truncates and reuses this same file.
        const QString path = temporaryHome() + u"/zipcodes.json"_s;
        QFile file(path);
        // On failure QVERIFY returns only from this helper, not from the calling test.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        ZipLocation::setTablePath(path);
    }
    std::optional<Place> resolve(const QString &zip)
    {
        return QCoro::waitFor(ZipLocation::resolve(zip));
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void ZipLocationTest::textIsTrimmedAndCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");

    // Rows show the service path built from the cleaned text: surrounding spaces and tabs are
    // trimmed and the rest is cut to five characters, so "12399-6789" asks for 12399, and letters
    // are not rejected.
    QTest::newRow("spaces") << u" 12399 "_s << u"/us/12399"_s;
    QTest::newRow("tabs") << u"\t12399\t"_s << u"/us/12399"_s;
    QTest::newRow("plus four") << u"12399-6789"_s << u"/us/12399"_s;
    QTest::newRow("letters") << u"abcde"_s << u"/us/abcde"_s;
    // A line break is not trimmed: it is the first of the five characters.
    QTest::newRow("line break") << u"\n12399"_s << u"/us/\n1239"_s;
}

void ZipLocationTest::textIsTrimmedAndCut()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    // This queued reply answers whichever request comes first.
    m_server->enqueue(ScriptedResponse::json(placesReply(u"42.36"_s, u"-71.06"_s)));
    QCOMPARE(resolve(text), std::optional<Place>(Place{42.36, -71.06, u"Town"_s, u"NY"_s}));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, path);

    // The table sees the same five characters.
    writeTable(QJsonArray{record(u"12345"_s, u"Schenectady"_s)});
    // Trimmed and cut, " 12345-0001\t" becomes 12345 and finds the table record, so no second
    // request is sent.
    QCOMPARE(resolve(u" 12345-0001\t"_s)->city, u"Schenectady"_s);
    QCOMPARE(m_server->requests().size(), 1);
}

void ZipLocationTest::shortTextLooksNothingUp()
{
    // A cache entry already exists for the four-character key, so this shows that short text is
    // refused before the cache is read.
    DefaultsStore::standard().setValue(u"ziploc.1234"_s, Place{1, 2, u"X"_s, u"Y"_s}.toJson());
    // Padded "  1234  " also gives nothing, because the trimming happens before the length check.
    for (const QString &text : {u"1234"_s, QString(), u"  1234  "_s})
        QVERIFY(!resolve(text));
    QVERIFY(m_server->requests().isEmpty());
}

void ZipLocationTest::tableHitIsCachedAsBytes()
{
    const std::optional<Place> place = resolve(u"12345"_s);
    QCOMPARE(place, std::optional<Place>(Place{42.8, -73.9, u"Schenectady"_s, u"ST"_s}));
    DefaultsStore &defaults = DefaultsStore::standard();
    // Stored as the Data kind (bytes), not as text.
    QCOMPARE(defaults.kind(u"ziploc.12345"_s), DefaultsStore::Kind::Data);
    QCOMPARE(Place::fromJson(defaults.value(u"ziploc.12345"_s).toByteArray()), place);

    // Neither the table nor the service is asked again.
    ZipLocation::setTablePath(temporaryHome() + u"/no-such-table.json"_s);
    QCOMPARE(resolve(u"12345"_s), place);
    QVERIFY(m_server->requests().isEmpty());
}

void ZipLocationTest::cacheWinsOverTable()
{
    const Place cached{10, 20, u"Cached"_s, u"CA"_s};
    // The cache entry disagrees with the table, and the cache wins.
    DefaultsStore::standard().setValue(u"ziploc.12345"_s, cached.toJson());
    QCOMPARE(resolve(u"12345"_s), std::optional<Place>(cached));
}

void ZipLocationTest::earlierTableRecordWins()
{
    // The first matching record in file order wins, and the earlier record for another ZIP is
    // skipped.
    writeTable(QJsonArray{record(u"99999"_s, u"Other"_s), record(u"12345"_s, u"First"_s),
                          record(u"12345"_s, u"Second"_s)});
    QCOMPARE(resolve(u"12345"_s)->city, u"First"_s);
}

void ZipLocationTest::unusableTableFallsToTheService_data()
{
    QTest::addColumn<QByteArray>("table");

    // Each table below is unusable as a whole even when a good 12345 record comes first: one bad
    // record, an empty array or non-JSON text sends the lookup to the service.
    QJsonObject noLat = record(u"77777"_s, u"Later"_s);
    noLat.remove(u"lat"_s);
    QJsonObject numericZip = record(u"77777"_s, u"Later"_s);
    numericZip.insert(u"zip"_s, 77777);
    const QJsonObject good = record(u"12345"_s, u"Schenectady"_s);
    QTest::newRow("a record without lat") << QJsonDocument(QJsonArray{good, noLat}).toJson();
    QTest::newRow("a numeric zip") << QJsonDocument(QJsonArray{good, numericZip}).toJson();
    QTest::newRow("an element not an object") << QJsonDocument(QJsonArray{good, 5}).toJson();
    QTest::newRow("empty table") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("12345,Schenectady");
}

void ZipLocationTest::unusableTableFallsToTheService()
{
    QFETCH(QByteArray, table);
    writeTableText(table);
    m_server->enqueue(ScriptedResponse::json(placesReply(u"42.81"_s, u"-73.94"_s, u"Service"_s)));
    QCOMPARE(resolve(u"12345"_s)->city, u"Service"_s);
    QCOMPARE(m_server->requests().size(), 1);
}

void ZipLocationTest::serviceFailuresCacheNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("404") << placesReply(u"1"_s, u"2"_s) << 404;
    QTest::newRow("no places") << QByteArray(R"({"places":[]})") << 200;
    QTest::newRow("places missing") << QByteArray(R"({"post code":"11111"})") << 200;
    QTest::newRow("not JSON") << QByteArray("<html/>") << 200;
    // A numeric latitude is rejected, so the coordinates must arrive as strings.
    QTest::newRow("numeric latitude")
        << QByteArray(R"({"places":[{"place name":"T","latitude":42.3,"longitude":"1","state abbreviation":"X"}]})")
        << 200;
    // The coordinate strings must parse in full, so empty text, a leading space, a trailing letter
    // or a trailing space each fail.
    QTest::newRow("empty latitude") << placesReply(QString(), u"2"_s) << 200;
    QTest::newRow("leading space") << placesReply(u" 42.36"_s, u"2"_s) << 200;
    QTest::newRow("trailing letter") << placesReply(u"42.36N"_s, u"2"_s) << 200;
    QTest::newRow("longitude trailing space") << placesReply(u"42.36"_s, u"-71.06 "_s) << 200;
}

void ZipLocationTest::serviceFailuresCacheNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    m_server->enqueue("GET", u"/us/11111"_s, ScriptedResponse::json(body, status));
    QVERIFY(!resolve(u"11111"_s));
    QVERIFY(!DefaultsStore::standard().contains(u"ziploc.11111"_s));
    // Failures are not remembered: the next call asks again.
    QVERIFY(!resolve(u"11111"_s));
    // Two requests were sent, one per resolve, because the failure was never cached.
    QCOMPARE(m_server->requests().size(), 2);
}

void ZipLocationTest::serviceUsesTheFirstPlace()
{
    // Adds a second place to the fixture reply; only the first place is used and cached.
    QJsonObject reply = QJsonDocument::fromJson(zipPlaceReply()).object();
    QJsonArray places = reply.value(u"places"_s).toArray();
    places.append(QJsonObject{{u"place name"_s, u"Elsewhere"_s}, {u"latitude"_s, u"1"_s},
                              {u"longitude"_s, u"2"_s}, {u"state abbreviation"_s, u"ZZ"_s}});
    reply.insert(u"places"_s, places);
    m_server->enqueue("GET", u"/us/10001"_s, ScriptedResponse::json(QJsonDocument(reply)));

    const Place expected{40.7484, -73.9967, u"New York City"_s, u"NY"_s};
    QCOMPARE(resolve(u"10001"_s), std::optional<Place>(expected));
    // cachedPlace reads back the entry that the service hit wrote.
    QCOMPARE(ZipLocation::cachedPlace(u"10001"_s), std::optional<Place>(expected));
}

void ZipLocationTest::cachedValueOfAnotherKindIsAMiss()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // An entry stored as text instead of bytes is a miss, so the table answers and the entry is
    // rewritten as Data.
    defaults.setValue(u"ziploc.12345"_s, QString::fromUtf8(Place{1, 2, u"Text"_s, u"T"_s}.toJson()));
    // Bytes without a state do not parse into a place, so cachedPlace gives nothing.
    defaults.setValue(u"ziploc.12346"_s, QByteArray(R"({"lat":1,"lon":2,"city":"No state"})"));
    QCOMPARE(resolve(u"12345"_s)->city, u"Schenectady"_s);
    QCOMPARE(defaults.kind(u"ziploc.12345"_s), DefaultsStore::Kind::Data);
    QVERIFY(!ZipLocation::cachedPlace(u"12346"_s));
}

void ZipLocationTest::zipCannotChangeTheRequest()
{
    m_server->enqueue(ScriptedResponse::json(placesReply(u"1"_s, u"2"_s)));
    // "1/3#4" is exactly five characters; the slash and hash are percent-encoded inside one path
    // segment, so nothing turns into a query or fragment.
    QVERIFY(resolve(u"1/3#4"_s));
    QCOMPARE(m_server->requests().size(), 1);
    const RecordedRequest request = m_server->requests().first();
    QCOMPARE(request.path, u"/us/1/3#4"_s);
    QCOMPARE(request.encodedPath, u"/us/1%2F3%234"_s);
    QVERIFY(request.query.isEmpty());
    // The cache key uses the raw text, slash and hash included.
    QVERIFY(DefaultsStore::standard().contains(u"ziploc.1/3#4"_s));

    m_server->enqueue(ScriptedResponse::json(placesReply(u"1"_s, u"2"_s)));
    QVERIFY(resolve(u"../?a"_s));
    // The dots stay, but the slash and question mark are encoded, so the path does not climb a
    // level and gains no query.
    QCOMPARE(m_server->requests().last().encodedPath, u"/us/..%2F%3Fa"_s);
}

void ZipLocationTest::bundledTableAnswers()
{
    ZipLocation::setTablePath(std::nullopt);
    // The bundled table answers these ZIPs without any request to the server.
    QCOMPARE(resolve(u"10001"_s)->state, u"NY"_s);
    QCOMPARE(resolve(u"00501"_s)->city, u"Holtsville"_s);
    QVERIFY(m_server->requests().isEmpty());
}

VELMO_TEST_CLASS(ZipLocationTest)
#include "zip_location_test.moc"
