/*
 * Tests RSSNewsProvider's static parse, parsePubDate and fetch against hand-built RSS 2.0
 * documents, most of them served by a fake HTTP server. parse turns one feed body into pairs of an
 * optional publication time and a VelmoNewsItem. fetch requests several named feeds, merges their
 * items newest first and cuts the list to a limit. The helpers below write items into XML and
 * leave out any field that is empty, and the clock from TestCase fixes both the freshness window
 * and the zone of the day label.
 */
#include "feeds/rss_news_provider.h"

#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

struct Item
{
    // pubDate defaults to empty, which itemXml turns into an item with no pubDate element.
    Item(QString title, QString pubDate = {})
        : title(std::move(title))
        , pubDate(std::move(pubDate))
    {
    }

    QString title;
    QString pubDate;
    // Every item gets this same link; an empty link would be left out of the XML.
    QString link = u"https://news.example/a"_s;
    QString description;
};

QByteArray itemXml(const Item &item)
{
    // Title and description are HTML-escaped so that a "&" or "<" in test text cannot break the
    // XML.
    QString xml = u"<item><title>"_s + item.title.toHtmlEscaped() + u"</title>"_s;
    if (!item.link.isEmpty())
        xml += u"<link>"_s + item.link + u"</link>"_s;
    if (!item.pubDate.isEmpty())
        xml += u"<pubDate>"_s + item.pubDate + u"</pubDate>"_s;
    if (!item.description.isEmpty())
        xml += u"<description>"_s + item.description.toHtmlEscaped() + u"</description>"_s;
    return (xml + u"</item>"_s).toUtf8();
}

QByteArray rss(const QList<Item> &items)
{
    QByteArray body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel</title>"
                      "<link>https://news.example/</link>";
    for (const Item &item : items)
        body += itemXml(item);
    return body + "</channel></rss>";
}

QStringList headlines(const QList<VelmoNewsItem> &items)
{
    QStringList result;
    for (const VelmoNewsItem &item : items)
        result.append(item.headline);
    return result;
}

} // namespace

class RSSNewsProviderTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { m_server = std::make_unique<FakeHttpServer>(); }
    void tearDown() override { m_server.reset(); }

private slots:
    void readsItemFields();
    void keepsItemsBeforeAParseError();
    void resolvesNoEntitiesFromOutside();
    void readsPublicationTimes_data();
    void readsPublicationTimes();
    void dayLabelFollowsTheClocksZone();
    void mergesFeedsNewestFirst();
    void staleFeedsStillServe();
    void failingFeedsGiveNothing_data();
    void failingFeedsGiveNothing();

private:
    RSSNewsProvider::Feed feed(const QString &name, const QString &path) const
    {
        return {name, m_server->url().toString() + path};
    }
    QList<VelmoNewsItem> fetch(const QList<RSSNewsProvider::Feed> &feeds, int limit)
    {
        return QCoro::waitFor(RSSNewsProvider::fetch(feeds, limit));
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void RSSNewsProviderTest::readsItemFields()
{
    const QByteArray document = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/"><channel>
  <title>Front page</title><link>https://bbc.example/</link>
  <item>
    <title>  Rates rise again
    </title>
    <media:title>Not the headline</media:title>
    <link> https://bbc.example/rates </link>
    <pubDate>Tue, 13 Jan 2026 08:00:00 +0000</pubDate>
    <description><![CDATA[<p>Banks &amp; lenders raised rates.</p>]]></description>
  </item>
  <item><title>   </title><link>https://bbc.example/untitled</link></item>
  <item><title>No link here</title><unknown:tag>text</unknown:tag></item>
</channel></rss>)";

    // The item with a whitespace-only title is dropped, so three items give two. The media:title
    // does not replace the headline, and the spaces and newline around the link and title are
    // trimmed.
    const QList<RSSNewsProvider::DatedItem> items = RSSNewsProvider::parse(document, u"BBC"_s);
    QCOMPARE(items.size(), 2);
    const VelmoNewsItem &first = items.at(0).second;
    QCOMPARE(first.headline, u"Rates rise again"_s);
    QCOMPARE(first.source, u"BBC"_s);
    QCOMPARE(first.url, u"https://bbc.example/rates"_s);
    QCOMPARE(first.date, u"Jan 13"_s);
    // The CDATA description has its tags stripped and its "&amp;" decoded.
    QCOMPARE(first.summary, u"Banks & lenders raised rates."_s);
    QCOMPARE(first.category, std::nullopt);
    QCOMPARE(items.at(0).first, QDateTime(QDate(2026, 1, 13), QTime(8, 0), Qt::UTC));

    const VelmoNewsItem &second = items.at(1).second;
    QCOMPARE(second.headline, u"No link here"_s);
    // A missing link gives an empty URL rather than nullopt, while a missing pubDate gives no day
    // label and no time.
    QCOMPARE(second.url, QString(u""_s));
    QCOMPARE(second.date, std::nullopt);
    QCOMPARE(second.summary, std::nullopt);
    QCOMPARE(items.at(1).first, std::nullopt);
}

void RSSNewsProviderTest::keepsItemsBeforeAParseError()
{
    QByteArray broken = rss({{u"First"_s}, {u"Second"_s}});
    // The tail opens a nested item that is never closed and closes the channel without closing
    // rss, so reading fails after the first two items.
    broken.replace("</channel></rss>", "<item><title>Cut off</title><item></channel>");
    QCOMPARE(headlines([&] {
                 QList<VelmoNewsItem> items;
                 for (const auto &[date, item] : RSSNewsProvider::parse(broken, u"NPR"_s))
                     items.append(item);
                 return items;
             }()),
             (QStringList{u"First"_s, u"Second"_s}));
    // Bodies that are not RSS give an empty list.
    QVERIFY(RSSNewsProvider::parse("{\"not\": \"xml\"}", u"NPR"_s).isEmpty());
    QVERIFY(RSSNewsProvider::parse("<html><body>Service unavailable</body></html>", u"NPR"_s).isEmpty());
}

void RSSNewsProviderTest::resolvesNoEntitiesFromOutside()
{
    const QByteArray document = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<rss version="2.0"><channel><item><title>Leak &secret; here</title></item></channel></rss>)";
    // The loop passes when parse gives no items or when the external entity is left unexpanded;
    // only file text in the headline makes it fail.
    for (const auto &[date, item] : RSSNewsProvider::parse(document, u"BBC"_s))
        QVERIFY2(!item.headline.contains(u"root"_s), qPrintable(item.headline));
}

void RSSNewsProviderTest::readsPublicationTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("moment"); // invalid: none

    const QDateTime eight(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC);
    QTest::newRow("numeric offset") << u"Tue, 10 Mar 2026 08:00:00 +0000"_s << eight;
    QTest::newRow("GMT") << u"Tue, 10 Mar 2026 08:00:00 GMT"_s << eight;
    // 03:00 at -0500 is 08:00 UTC, and QDateTime compares instants, so all three rows match eight.
    QTest::newRow("other offset") << u"Tue, 10 Mar 2026 03:00:00 -0500"_s << eight;
    // ISO text, words and empty text all give nullopt.
    QTest::newRow("ISO form") << u"2026-03-10T08:00:00Z"_s << QDateTime();
    QTest::newRow("words") << u"yesterday"_s << QDateTime();
    QTest::newRow("empty") << QString() << QDateTime();
}

void RSSNewsProviderTest::readsPublicationTimes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, moment);
    const std::optional<QDateTime> parsed = RSSNewsProvider::parsePubDate(text);
    QCOMPARE(parsed.value_or(QDateTime()), moment);
}

void RSSNewsProviderTest::dayLabelFollowsTheClocksZone()
{
    const QByteArray document = rss({{u"Late"_s, u"Tue, 10 Mar 2026 02:00:00 +0000"_s}});
    QCOMPARE(RSSNewsProvider::parse(document, u"BBC"_s).value(0).second.date, u"Mar 10"_s);
    // 02:00 UTC on 10 March is 22:00 on 9 March in New York, which is four hours behind UTC on
    // that date, so the label moves back a day.
    clock().setTimeZone(QTimeZone("America/New_York"));
    QCOMPARE(RSSNewsProvider::parse(document, u"BBC"_s).value(0).second.date, u"Mar 9"_s);
}

void RSSNewsProviderTest::mergesFeedsNewestFirst()
{
    // The clock stands at 2026-01-15 12:00 UTC.
    m_server->enqueue("GET", u"/a"_s,
                      ScriptedResponse::text(rss({{u"A old"_s, u"Mon, 12 Jan 2026 12:00:00 +0000"_s},
                                                  {u"A undated"_s},
                                                  {u"A new"_s, u"Thu, 15 Jan 2026 10:00:00 +0000"_s}})));
    m_server->enqueue("GET", u"/b"_s,
                      ScriptedResponse::text(rss({{u"B mid"_s, u"Wed, 14 Jan 2026 09:00:00 GMT"_s},
                                                  {u"B edge"_s, u"Tue, 13 Jan 2026 12:00:00 +0000"_s}})));
    // The 404 feed adds nothing and does not stop the other two feeds.
    m_server->enqueue("GET", u"/c"_s, ScriptedResponse::text("", 404));

    // A old, 72 hours before the clock, is left out, while B edge at exactly 48 hours stays, so
    // with limit 10 four items remain.
    const QList<VelmoNewsItem> items = fetch({feed(u"BBC"_s, u"/a"_s), feed(u"NPR"_s, u"/b"_s),
                                              feed(u"The Guardian"_s, u"/c"_s)},
                                             10);
    // Exactly 48 hours old is still fresh; undated items come last.
    QCOMPARE(headlines(items), (QStringList{u"A new"_s, u"B mid"_s, u"B edge"_s, u"A undated"_s}));
    // Each item's source is the name of the feed it came from.
    QCOMPARE(items.at(1).source, u"NPR"_s);
    // A limit of 2 keeps the two newest dated items across both feeds.
    QCOMPARE(headlines(fetch({feed(u"BBC"_s, u"/a"_s), feed(u"NPR"_s, u"/b"_s)}, 2)),
             (QStringList{u"A new"_s, u"B mid"_s}));
    // A limit of 0 gives nothing even though the feed has items.
    QVERIFY(fetch({feed(u"BBC"_s, u"/a"_s)}, 0).isEmpty());
}

void RSSNewsProviderTest::staleFeedsStillServe()
{
    m_server->enqueue("GET", u"/old"_s,
                      ScriptedResponse::text(rss({{u"Older"_s, u"Thu, 01 Jan 2026 08:00:00 +0000"_s},
                                                  {u"Newer"_s, u"Fri, 02 Jan 2026 08:00:00 +0000"_s},
                                                  {u"Newest"_s, u"Sat, 03 Jan 2026 08:00:00 +0000"_s}})));
    // All three items are over 48 hours old here, yet the two newest are returned, whereas A old
    // above was dropped next to fresher items.
    QCOMPARE(headlines(fetch({feed(u"BBC"_s, u"/old"_s)}, 2)), (QStringList{u"Newest"_s, u"Newer"_s}));
}

void RSSNewsProviderTest::failingFeedsGiveNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A 404 is refused even though its body is valid RSS, so the status is checked before the
    // body.
    QTest::newRow("404") << 404 << rss({{u"Hidden"_s}});
    QTest::newRow("204") << 204 << QByteArray();
    QTest::newRow("not XML") << 200 << QByteArray("{\"items\": []}");
}

void RSSNewsProviderTest::failingFeedsGiveNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server->enqueue("GET", u"/bad"_s, ScriptedResponse::text(body, status));
    m_server->enqueue("GET", u"/good"_s, ScriptedResponse::text(rss({{u"Fine"_s}})));
    // A feed whose address is not a URL also fails on its own, leaving only the good feed's item.
    QCOMPARE(headlines(fetch({feed(u"BBC"_s, u"/bad"_s), feed(u"NPR"_s, u"/good"_s),
                              {u"The Guardian"_s, u"not an address"_s}},
                             8)),
             QStringList{u"Fine"_s});
}

VELMO_TEST_CLASS(RSSNewsProviderTest)
#include "rss_news_provider_test.moc"
