/*
 * Drives NewsAPIProvider against a fake HTTP server that answers GET /v2/everything with scripted
 * JSON. It checks the query the provider sends, how articles become VelmoNewsItem values, and that
 * failed answers give an empty list. Each test gets a new server in setUp, and the provider finds
 * it through VELMO_NEWS_API_BASE_URL. The search helper builds a provider with the given key and
 * waits on fetchNewsAPI synchronously. A last test captures every log message while the key fails
 * in three ways.
 */
#include "feeds/news_api_provider.h"

#include "fake_http_server.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Builds one article in the service's shape: a nested source object whose id is null, a URL made
// from the title, and a description with markup and two sentences.
QJsonObject article(const QString &title, const QString &source = u"Reuters"_s)
{
    return {{u"title"_s, title},
            {u"source"_s, QJsonObject{{u"id"_s, QJsonValue::Null}, {u"name"_s, source}}},
            {u"publishedAt"_s, u"2026-01-14T08:15:00Z"_s},
            {u"url"_s, u"https://news.example/"_s + title},
            {u"description"_s, u"<b>Markets slid on Tuesday.</b> Investors sold banks."_s}};
}

QByteArray articles(const QJsonArray &list)
{
    return QJsonDocument(QJsonObject{{u"status"_s, u"ok"_s}, {u"articles"_s, list}}).toJson(QJsonDocument::Compact);
}

// Filled by keepMessage once it is installed as the Qt message handler, and cleared by the test
// that installs it.
QStringList messages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages.append(message);
}

} // namespace

class NewsAPIProviderTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_server = std::make_unique<FakeHttpServer>();
        // The provider reaches this server only through the environment, so the variable has to be
        // set before any search runs.
        qputenv("VELMO_NEWS_API_BASE_URL", m_server->url().toString().toUtf8());
    }
    void tearDown() override
    {
        qunsetenv("VELMO_NEWS_API_BASE_URL");
        m_server.reset();
    }

private slots:
    void asksForTwoDaysOfEnglishArticles();
    void keepsQueryTextInsideItsValue();
    void turnsArticlesIntoItems();
    void unusableAnswersGiveNothing_data();
    void unusableAnswersGiveNothing();
    void noMessageCarriesTheKey();

private:
    QList<VelmoNewsItem> search(const QString &query, int pageSize = 8, const QString &key = u"k3y"_s)
    {
        return QCoro::waitFor(NewsAPIProvider{key}.fetchNewsAPI(query, pageSize));
    }
    void answer(const QByteArray &body, int status = 200)
    {
        m_server->enqueue("GET", u"/v2/everything"_s, ScriptedResponse::json(body, status));
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void NewsAPIProviderTest::asksForTwoDaysOfEnglishArticles()
{
    answer(articles({}));
    QVERIFY(search(u"technology"_s).isEmpty());
    // An empty query is sent as "top headlines", as the checks on the second request show.
    QVERIFY(search(QString(), 3).isEmpty());

    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).path, u"/v2/everything"_s);
    // The clock stands at 2026-01-15 12:00 UTC; 48 hours back is the 13th.
    QCOMPARE(requests.at(0).query.queryItems(),
             (QList<QPair<QString, QString>>{{u"q"_s, u"technology"_s},
                                             {u"from"_s, u"2026-01-13"_s},
                                             {u"sortBy"_s, u"publishedAt"_s},
                                             {u"language"_s, u"en"_s},
                                             {u"pageSize"_s, u"8"_s},
                                             {u"apiKey"_s, u"k3y"_s}}));
    // The key travels only as the apiKey query item, not in either header.
    QVERIFY(requests.at(0).header("Authorization").isEmpty());
    QVERIFY(requests.at(0).header("X-Api-Key").isEmpty());
    QCOMPARE(requests.at(1).query.queryItemValue(u"q"_s), u"top headlines"_s);
    QVERIFY(requests.at(1).query.toString(QUrl::FullyEncoded).startsWith(u"q=top%20headlines&"_s));
    QCOMPARE(requests.at(1).query.queryItemValue(u"pageSize"_s), u"3"_s);
}

void NewsAPIProviderTest::keepsQueryTextInsideItsValue()
{
    answer(articles({}));
    search(u"C++ & Rust=fast #1"_s, 8, u"a&b=c+d"_s);
    const QUrlQuery query = m_server->requests().value(0).query;
    // Six items means the "&", "=", "+" and "#" in the query text and key were escaped and did not
    // split or end the query.
    QCOMPARE(query.queryItems().size(), 6);
    QCOMPARE(query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"C++ & Rust=fast #1"_s);
    QCOMPARE(query.queryItemValue(u"apiKey"_s, QUrl::FullyDecoded), u"a&b=c+d"_s);
}

void NewsAPIProviderTest::turnsArticlesIntoItems()
{
    QJsonArray list;
    for (int i = 0; i < 20; ++i)
        list.append(article(u"Story %1"_s.arg(i)));
    QJsonObject bare{{u"title"_s, u"Bare"_s}, {u"source"_s, QJsonObject{}}, {u"description"_s, u"<p>Hi</p>"_s},
                     {u"publishedAt"_s, u"2026"_s}, {u"url"_s, QJsonValue::Null}};
    // Bare sits at index 1 of 21 articles, so with pageSize 8 the result is Story 0, Bare, then
    // Story 1 to Story 6.
    list.insert(1, bare);
    answer(articles(list));

    const QList<VelmoNewsItem> items = search(u"markets"_s);
    QCOMPARE(items.size(), 8);
    QCOMPARE(items.at(0),
             (VelmoNewsItem{u"Story 0"_s, u"Reuters"_s, u"2026-01-14"_s, u"https://news.example/Story 0"_s,
                            u"Markets slid on Tuesday."_s, std::nullopt}));
    // An empty source object and a null url give nullopt, and "<p>Hi</p>" gives no summary. "2026"
    // is kept as the date as it is, whereas "2026-01-14T08:15:00Z" above is cut to its day.
    QCOMPARE(items.at(1), (VelmoNewsItem{u"Bare"_s, std::nullopt, u"2026"_s, std::nullopt, std::nullopt, std::nullopt}));
    QCOMPARE(items.at(7).headline, u"Story 6"_s);
}

void NewsAPIProviderTest::unusableAnswersGiveNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray good = articles({article(u"Fine"_s)});
    QJsonObject untitled = article(u"x"_s);
    untitled.remove(u"title"_s);
    QJsonObject sourceless = article(u"x"_s);
    sourceless.remove(u"source"_s);
    QJsonObject numericTitle = article(u"x"_s);
    numericTitle.insert(u"title"_s, 7);

    QTest::newRow("refused key") << 401 << QByteArray(R"({"status":"error","code":"apiKeyInvalid"})");
    // A 429 gives nothing even though the body holds a good article, so the status is judged
    // before the body.
    QTest::newRow("rate limited") << 429 << good;
    QTest::newRow("no content") << 204 << QByteArray();
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>");
    QTest::newRow("no articles key") << 200 << QByteArray(R"({"status":"ok"})");
    // One bad article empties the whole answer, including the good "Fine" article.
    QTest::newRow("article without title") << 200 << articles({article(u"Fine"_s), untitled});
    QTest::newRow("article without source") << 200 << articles({article(u"Fine"_s), sourceless});
    QTest::newRow("title of another type") << 200 << articles({numericTitle});
}

void NewsAPIProviderTest::unusableAnswersGiveNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    answer(body, status);
    QVERIFY(search(u"world"_s).isEmpty());
    // Exactly one request shows that no failed answer is retried.
    QCOMPARE(m_server->requests().size(), 1);
}

void NewsAPIProviderTest::noMessageCarriesTheKey()
{
    // Every category of the client side, Qt's own included (the fake
    // server's are its own), for a refused key, a broken body and a service
    // that cannot be reached.
    messages.clear();
    QLoggingCategory::setFilterRules(u"*.debug=true\nqt.httpserver*=false"_s);
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    answer("{}", 401);
    search(u"world"_s, 8, u"SECRET-news-key"_s);
    answer("not json");
    search(u"world"_s, 8, u"SECRET-news-key"_s);
    // With the server destroyed, the third search goes to an address that nothing answers, which
    // is the unreachable case.
    m_server.reset();
    search(u"world"_s, 8, u"SECRET-news-key"_s);
    // The handler and filter rules are restored before the checks because a failing QVERIFY2
    // returns early.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &message : std::as_const(messages))
        QVERIFY2(!message.contains(u"SECRET-news-key"_s), qPrintable(message));
}

VELMO_TEST_CLASS(NewsAPIProviderTest)
#include "news_api_provider_test.moc"
