/*
 * Tests the news fetch against one fake HTTP server that all four base-URL environment variables
 * point at, so the keyed search API and the RSS feeds are answered by the same handler. Pure
 * helpers are checked directly: junk-headline detection, topic labels and selection of items from
 * candidates. Fetch tests store a key in the keychain (a valid one, a refused one or a non-UTF-8
 * one) or none, then run fetchNews to completion. They compare items flattened to "category:
 * headline" against the queries or paths the server recorded. The recorded order shows that fixed
 * categories come before the caller's topics and that fetching stops once the limit is filled.
 */
#include "feeds/velmo_news.h"

#include "foundation/keychain/keychain_store.h"

#include "fake_http_server.h"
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

namespace {

const char *const baseVariables[] = {"VELMO_NEWS_API_BASE_URL", "VELMO_BBC_FEEDS_BASE_URL", "VELMO_NPR_FEEDS_BASE_URL",
                                     "VELMO_GUARDIAN_FEEDS_BASE_URL"};

// Builds a search reply in the articles shape, every article with the same source name.
QByteArray articles(const QStringList &titles)
{
    QJsonArray list;
    for (const QString &title : titles)
        list.append(QJsonObject{{u"title"_s, title}, {u"source"_s, QJsonObject{{u"name"_s, u"Wire"_s}}}});
    return QJsonDocument(QJsonObject{{u"articles"_s, list}}).toJson(QJsonDocument::Compact);
}

// Builds an RSS 2.0 document; titles and descriptions are HTML-escaped so the markup stays well
// formed whatever the text.
QByteArray rss(const QList<std::pair<QString, QString>> &titlesAndDescriptions)
{
    QByteArray body = "<rss version=\"2.0\"><channel>";
    for (const auto &[title, description] : titlesAndDescriptions)
        body += ("<item><title>" + title.toHtmlEscaped() + "</title><description>" + description.toHtmlEscaped()
                 + "</description></item>")
                    .toUtf8();
    return body + "</channel></rss>";
}

QStringList labelled(const QList<VelmoNewsItem> &items)
{
    QStringList result;
    for (const VelmoNewsItem &item : items)
        result.append(item.category.value_or(u"?"_s) + u": "_s + item.headline);
    return result;
}

// The category set here is meant to be replaced by the label passed to the selection, which
// labelled() then shows.
VelmoNewsItem candidate(const QString &headline, std::optional<QString> summary = std::nullopt)
{
    VelmoNewsItem item;
    item.headline = headline;
    item.summary = std::move(summary);
    item.category = u"from the provider"_s;
    return item;
}

} // namespace

class VelmoNewsTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_server = std::make_unique<FakeHttpServer>();
        // Every feed and the search API share this one server, so a single handler covers them
        // all.
        for (const char *name : baseVariables)
            qputenv(name, m_server->url().toString().toUtf8());
    }
    void tearDown() override
    {
        for (const char *name : baseVariables)
            qunsetenv(name);
        m_server.reset();
    }

private slots:
    void junkHeadlines_data();
    void junkHeadlines();
    void topicLabels_data();
    void topicLabels();
    void selectionSkipsJunkAndRepeats();
    void nothingServesGivesNoNews();
    void keySearchesCategoriesThenTopics();
    void limitCutsTheLastSelection();
    void refusedKeyLeavesTheNewsEmpty();
    void feedsServeWithoutAKey();

private:
    QList<VelmoNewsItem> news(const QStringList &topics, int limit)
    {
        return QCoro::waitFor(VelmoNews::fetchNews(topics, limit));
    }
    // The News API answers each query with its own headlines, nothing for
    // others.
    void answerQueries(const QHash<QString, QStringList> &byQuery)
    {
        // Looks up the q parameter; an unlisted query gets an empty articles list, not an error.
        m_server->setHandler([byQuery](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::json(articles(byQuery.value(request.query.queryItemValue(u"q"_s))));
        });
    }
    QStringList askedQueries() const
    {
        QStringList queries;
        for (const RecordedRequest &request : m_server->requests())
            queries.append(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded));
        return queries;
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void VelmoNewsTest::junkHeadlines_data()
{
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("summary"); // null: none
    QTest::addColumn<bool>("junk");

    QTest::newRow("live colon") << u"Live: markets slide"_s << QString() << true;
    QTest::newRow("em dash live") << u"Markets \u2014 live"_s << QString() << true;
    QTest::newRow("en dash live") << u"Election \u2013 Live"_s << QString() << true;
    QTest::newRow("as it happened") << u"Election night as it happened"_s << QString() << true;
    QTest::newRow("morning roundup") << u"Morning velmo: what to know"_s << QString() << true;
    QTest::newRow("weekly news digest") << u"Weekly news digest"_s << QString() << true;
    QTest::newRow("your velmoing") << u"Your Tuesday velmoing"_s << QString() << true;
    QTest::newRow("in pictures") << u"In pictures: the week"_s << QString() << true;
    // A headline ending in the word live counts, even with trailing whitespace after it.
    QTest::newRow("ends in live") << u"Watch live"_s << QString() << true;
    QTest::newRow("live after trailing tab") << u"Watch live\t "_s << QString() << true;
    QTest::newRow("live updates") << u"Storm live updates"_s << QString() << true;
    // "live" inside "Delivery", or as "Lives", does not count: only the whole word does.
    QTest::newRow("word boundary") << u"Delivery delays grow"_s << QString() << false;
    QTest::newRow("lives") << u"Lives changed by the storm"_s << QString() << false;
    // A summary is junk only when it begins with "Follow live" or "Live updates", leading spaces
    // allowed; the same words later on do not count.
    QTest::newRow("follow live summary") << u"Storm hits coast"_s << u"Follow live coverage"_s << true;
    QTest::newRow("live updates summary") << u"Storm hits coast"_s << u"  Live updates from the coast"_s << true;
    QTest::newRow("follow later in summary") << u"Storm hits coast"_s << u"Fans follow live"_s << false;
    QTest::newRow("plain summary") << u"Storm hits coast"_s << u"Thousands lost power."_s << false;
}

void VelmoNewsTest::junkHeadlines()
{
    QFETCH(QString, headline);
    QFETCH(QString, summary);
    QFETCH(bool, junk);
    const std::optional<QString> maybeSummary = summary.isNull() ? std::nullopt : std::optional(summary);
    QCOMPARE(VelmoNews::isJunkHeadline(headline, maybeSummary), junk);
}

void VelmoNewsTest::topicLabels_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("label");

    // After "local", a final "news" is dropped and the casing is kept as typed.
    QTest::newRow("local news") << u"Springfield local news"_s << u"Springfield local"_s;
    QTest::newRow("local news shouting") << u"SPRINGFIELD LOCAL NEWS"_s << u"SPRINGFIELD LOCAL"_s;
    // Other topics are trimmed, reduced to single spaces and title-cased word by word.
    QTest::newRow("padded") << u"  tech "_s << u"Tech"_s;
    QTest::newRow("double space") << u"world  news"_s << u"World News"_s;
    // Title-casing only raises the first letter, so "AI" stays and "iPhone" becomes "IPhone".
    QTest::newRow("acronym") << u"AI"_s << u"AI"_s;
    QTest::newRow("inner capitals stay") << u"iPhone sales"_s << u"IPhone Sales"_s;
}

void VelmoNewsTest::topicLabels()
{
    QFETCH(QString, topic);
    QFETCH(QString, label);
    QCOMPARE(VelmoNews::newsTopicLabel(topic), label);
}

void VelmoNewsTest::selectionSkipsJunkAndRepeats()
{
    const QList<VelmoNewsItem> chosen{candidate(u"Stocks Rally"_s)};
    const QList<VelmoNewsItem> candidates{candidate(u"stocks rally"_s), candidate(u"Live: vote count"_s),
                                          candidate(u"Stocks rally "_s), candidate(u"Rates hold"_s),
                                          candidate(u"rates hold"_s), candidate(u"Oil slips"_s)};
    // Trace: "stocks rally" repeats the chosen "Stocks Rally" ignoring case and is skipped; the
    // live item is junk; "Stocks rally " with its trailing space counts as new and is taken;
    // "Rates hold" fills the limit of 2, so later items are never reached. Taken items carry the
    // given label.
    const QList<VelmoNewsItem> taken = VelmoNews::selectNewsItems(candidates, u"Business"_s, 2, chosen);
    QCOMPARE(labelled(taken), (QStringList{u"Business: Stocks rally "_s, u"Business: Rates hold"_s}));
    // A limit of 0 takes nothing.
    QVERIFY(VelmoNews::selectNewsItems(candidates, u"Business"_s, 0, {}).isEmpty());
}

void VelmoNewsTest::nothingServesGivesNoNews()
{
    // Every feed answers 404.
    QVERIFY(news({u"Business"_s}, 11).isEmpty());
    // Every feed fails, and the fixed set of fifteen requests is still made before giving up.
    QCOMPARE(m_server->requests().size(), 4 * 3 + 3);

    const qsizetype before = m_server->requests().size();
    // Limits of zero or below return at once without a request, as the unchanged count shows.
    QVERIFY(news({u"Business"_s}, 0).isEmpty());
    QVERIFY(news({u"Business"_s}, -3).isEmpty());
    QCOMPARE(m_server->requests().size(), before);
}

void VelmoNewsTest::keySearchesCategoriesThenTopics()
{
    // A stored key turns the fetch to the search API.
    KeychainStore::set("k3y", u"news.api.key"_s);
    answerQueries({{u"world"_s, {u"Summit opens"_s, u"Rates hold"_s}},
                   {u"United States"_s, {u"Rates hold"_s, u"RATES HOLD"_s, u"Storm nears"_s}},
                   {u"business OR markets OR economy"_s, {u"Live: markets"_s, u"Oil slips"_s}},
                   {u"technology"_s, {}},
                   {u"Tech"_s, {u"Chip deal"_s}}});

    const QList<VelmoNewsItem> items = news({u"Tech"_s, u" world  news "_s}, 11);
    // The four category queries go first in fixed order, then the topics in the order given, each
    // sent as written and untrimmed.
    QCOMPARE(askedQueries(), (QStringList{u"world"_s, u"United States"_s, u"business OR markets OR economy"_s,
                                          u"technology"_s, u"Tech"_s, u" world  news "_s}));
    // Trace: World takes both; US skips "Rates hold" and "RATES HOLD" as repeats ignoring case;
    // Business skips the live headline; technology returns nothing; "Tech" gets its own label; "
    // world  news " is not in the handler's table, so it adds nothing.
    QCOMPARE(labelled(items), (QStringList{u"World: Summit opens"_s, u"World: Rates hold"_s, u"US: Storm nears"_s,
                                           u"Business: Oil slips"_s, u"Tech: Chip deal"_s}));
    // The key travels as the apiKey query parameter.
    QCOMPARE(m_server->requests().at(0).query.queryItemValue(u"apiKey"_s), u"k3y"_s);
}

void VelmoNewsTest::limitCutsTheLastSelection()
{
    KeychainStore::set("k3y", u"news.api.key"_s);
    answerQueries({{u"world"_s, {u"W1"_s, u"W2"_s}},
                   {u"United States"_s, {u"U1"_s, u"U2"_s}},
                   {u"business OR markets OR economy"_s, {u"B1"_s, u"B2"_s}},
                   {u"technology"_s, {u"T1"_s, u"T2"_s}},
                   {u"Local"_s, {u"L1"_s, u"L2"_s}},
                   {u"Golf"_s, {u"G1"_s, u"G2"_s}},
                   {u"Chess"_s, {u"C1"_s}}});

    // Four categories at two each make 8, Local brings 10, and Golf's first item reaches 11, so G2
    // is cut.
    const QList<VelmoNewsItem> items = news({u"Local"_s, u"Golf"_s, u"Chess"_s}, 11);
    QCOMPARE(items.size(), 11);
    QCOMPARE(labelled(items).last(), u"Golf: G1"_s);
    // Eleven were chosen before "Chess" came up, so it was never asked for.
    QCOMPARE(askedQueries().size(), 6);
}

void VelmoNewsTest::refusedKeyLeavesTheNewsEmpty()
{
    KeychainStore::set("expired", u"news.api.key"_s);
    // The search API refuses the key with 401, while every feed would serve a story.
    m_server->setHandler([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
        if (request.path == u"/v2/everything"_s)
            return ScriptedResponse::json(QByteArray(R"({"status":"error"})"), 401);
        return ScriptedResponse::text(rss({{u"Feed story"_s, QString()}}));
    });
    QVERIFY(news({u"Golf"_s}, 11).isEmpty());
    // No feed was requested: a refused key ends the fetch instead of falling back to feeds.
    for (const RecordedRequest &request : m_server->requests())
        QCOMPARE(request.path, u"/v2/everything"_s);
}

void VelmoNewsTest::feedsServeWithoutAKey()
{
    // A key that is not UTF-8 counts as none.
    KeychainStore::set("\xff\xfe", u"news.api.key"_s);
    // The first world feed gives two stories; the second repeats "shared story" in other case,
    // which is skipped, and adds one labelled US. The general feed is searched for the topic in
    // titles and descriptions.
    const QHash<QString, QByteArray> feeds{
        {u"/news/world/rss.xml"_s, rss({{u"Summit opens"_s, QString()}, {u"Shared story"_s, QString()}})},
        {u"/1003/rss.xml"_s, rss({{u"shared story"_s, QString()}, {u"Storm nears"_s, QString()}})},
        {u"/news/rss.xml"_s, rss({{u"Talks on world news coverage"_s, QString()},
                                  {u"Budget passes"_s, u"A vote on world  news funding"_s},
                                  {u"Weather"_s, u"Sunny"_s}})},
    };
    m_server->setHandler([feeds](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
        if (feeds.contains(request.path))
            return ScriptedResponse::text(feeds.value(request.path));
        // Any other path answers 404, so the fetch must carry on past missing feeds.
        return ScriptedResponse::text("", 404);
    });

    const QList<VelmoNewsItem> items = news({u" world  news "_s}, 11);
    QCOMPARE(labelled(items).mid(0, 3), (QStringList{u"World: Summit opens"_s, u"World: Shared story"_s,
                                                     u"US: Storm nears"_s}));
    // The topic is looked for as written, double space and all.
    QCOMPARE(labelled(items).last(), u"World News: Budget passes"_s);
    // Four items in all: "Talks on world news coverage" has a single space and does not match, and
    // "Weather" does not mention the topic.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.first().source, u"BBC"_s);

    QStringList paths;
    for (const RecordedRequest &request : m_server->requests())
        paths.append(request.path);
    // No search request is made when the stored key cannot be read as UTF-8.
    QVERIFY(!paths.contains(u"/v2/everything"_s));
    // Each listed feed must have been requested; QVERIFY2 prints the missing path.
    for (const QString &path : {u"/news/world/rss.xml"_s, u"/1004/rss.xml"_s, u"/world/rss"_s,
                                u"/news/world/us_and_canada/rss.xml"_s, u"/uk/business/rss"_s, u"/1019/rss.xml"_s,
                                u"/international/rss"_s, u"/1001/rss.xml"_s})
        QVERIFY2(paths.contains(path), qPrintable(path));
}

VELMO_TEST_CLASS(VelmoNewsTest)
#include "velmo_news_test.moc"
