/*
 * Checks FeedEndpoints::current and feedAddress. FeedEndpoints::current gives the base URL of each
 * public service a feed talks to, and an environment variable can replace one of them. feedAddress
 * joins a base URL with a request path.
 */
#include "feeds/feed_endpoints.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class FeedEndpointsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void defaultsAreThePublicServices();
    void environmentReplacesABase();
    void addressJoinsBaseAndPath_data();
    void addressJoinsBaseAndPath();
};

void FeedEndpointsTest::defaultsAreThePublicServices()
{
    const FeedEndpoints endpoints = FeedEndpoints::current();
    QCOMPARE(endpoints.forecast, QUrl(u"https://api.open-meteo.com"_s));
    QCOMPARE(endpoints.zipLookup, QUrl(u"https://api.zippopotam.us"_s));
    QCOMPARE(endpoints.forecastSite, QUrl(u"https://open-meteo.com"_s));
    QCOMPARE(endpoints.newsApi, QUrl(u"https://newsapi.org"_s));
    QCOMPARE(endpoints.bbcFeeds, QUrl(u"https://feeds.bbci.co.uk"_s));
    QCOMPARE(endpoints.nprFeeds, QUrl(u"https://feeds.npr.org"_s));
    QCOMPARE(endpoints.guardianFeeds, QUrl(u"https://www.theguardian.com"_s));
    QCOMPARE(endpoints.scoreboards, QUrl(u"https://site.api.espn.com"_s));
    QCOMPARE(endpoints.charts, QUrl(u"https://query1.finance.yahoo.com"_s));
    QCOMPARE(endpoints.chartsAlternate, QUrl(u"https://query2.finance.yahoo.com"_s));
}

void FeedEndpointsTest::environmentReplacesABase()
{
    qputenv("VELMO_ZIP_LOOKUP_BASE_URL", "http://127.0.0.1:9");
    const FeedEndpoints endpoints = FeedEndpoints::current();
    // The variable is unset before the comparisons because a failing QCOMPARE returns early and
    // would leave it set for later tests.
    qunsetenv("VELMO_ZIP_LOOKUP_BASE_URL");
    QCOMPARE(endpoints.zipLookup, QUrl(u"http://127.0.0.1:9"_s));
    // The other services keep their defaults when one base is replaced.
    QCOMPARE(endpoints.forecast, QUrl(u"https://api.open-meteo.com"_s));
}

void FeedEndpointsTest::addressJoinsBaseAndPath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("address");

    QTest::newRow("host") << u"https://api.example.com"_s << u"https://api.example.com/us/1%2F3"_s;
    QTest::newRow("trailing slash") << u"https://api.example.com/"_s << u"https://api.example.com/us/1%2F3"_s;
    // The base path "/proxy/" is kept and the path is appended without a doubled slash, while the
    // query and fragment are left out.
    QTest::newRow("base path, query dropped")
        << u"http://127.0.0.1:8080/proxy/?x=1#f"_s << u"http://127.0.0.1:8080/proxy/us/1%2F3"_s;
    // A base with no scheme, with ftp, or with no value at all makes feedAddress give nullopt.
    QTest::newRow("no scheme") << u"api.example.com"_s << QString();
    QTest::newRow("other scheme") << u"ftp://api.example.com"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void FeedEndpointsTest::addressJoinsBaseAndPath()
{
    QFETCH(QString, base);
    QFETCH(QString, address);
    const std::optional<QUrl> joined = feedAddress(QUrl(base), u"/us/1%2F3"_s);
    // FullyEncoded keeps "%2F" in the compared string, so the test sees that it stays one escaped
    // segment instead of turning into a second slash.
    QCOMPARE(joined ? joined->toString(QUrl::FullyEncoded) : QString(), address);
}

VELMO_TEST_CLASS(FeedEndpointsTest)
#include "feed_endpoints_test.moc"
