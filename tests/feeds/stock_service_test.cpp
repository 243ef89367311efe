/*
 * Tests quote fetching against two fake HTTP servers, a primary and an alternate chart host, each
 * passed to the service by environment variable in setUp. The fetch helper drives the returned
 * coroutine by pumping events and advancing the manual clock whenever a retry wait falls due,
 * recording each wait so tests can check the backoff. quote() wraps a meta object in the chart
 * reply shape. parseQuote is also called directly with the test clock's current time to check how
 * prices, change percentages, quote age and tickers are read. Recorded request paths on each
 * server show which symbols were asked where and how often.
 */
#include "feeds/stock_service.h"

#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

const QString chart = u"/v8/finance/chart/"_s;

QByteArray quote(const QJsonObject &meta)
{
    // Builds the reply shape the quote is read from: chart.result[0].meta, with a null error.
    return QJsonDocument(QJsonObject{{u"chart"_s, QJsonObject{{u"result"_s, QJsonArray{QJsonObject{{u"meta"_s, meta}}}},
                                                               {u"error"_s, QJsonValue::Null}}}})
        .toJson(QJsonDocument::Compact);
}

// A fresh quote at the test clock's start (2026-01-15 12:00 UTC).
QByteArray quote(const QString &symbol, double price, double previousClose = 100)
{
    // The market time sits 60 seconds before the clock start, well inside the accepted age. With
    // the default previous close of 100, a price of 110 gives a 10 percent change.
    return quote({{u"symbol"_s, symbol},
                  {u"regularMarketPrice"_s, price},
                  {u"chartPreviousClose"_s, previousClose},
                  {u"regularMarketTime"_s, 1768478400 - 60}});
}

QStringList tickers(const QList<VelmoStock> &quotes)
{
    QStringList result;
    for (const VelmoStock &stock : quotes)
        result.append(stock.ticker + u' ' + QString::number(stock.price));
    return result;
}

} // namespace

class StockServiceTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_first = std::make_unique<FakeHttpServer>();
        m_second = std::make_unique<FakeHttpServer>();
        // Each test gets two fresh servers, so request counts on both hosts start at zero.
        qputenv("VELMO_CHART_BASE_URL", m_first->url().toString().toUtf8());
        qputenv("VELMO_CHART_ALTERNATE_BASE_URL", m_second->url().toString().toUtf8());
    }
    void tearDown() override
    {
        qunsetenv("VELMO_CHART_BASE_URL");
        qunsetenv("VELMO_CHART_ALTERNATE_BASE_URL");
        m_first.reset();
        m_second.reset();
    }

private slots:
    void asksForEachSymbolInOrder();
    void blankListAsksNothing();
    void retriesAlternateHostsAfterWaits();
    void stopsOnRefusalsAndExhaustion_data();
    void stopsOnRefusalsAndExhaustion();
    void symbolIsOnePathSegment_data();
    void symbolIsOnePathSegment();
    void answersUnderOtherTickers();
    void readsQuotes_data();
    void readsQuotes();

private:
    // Runs the fetch to its end, moving the manual clock to each retry wait
    // as it falls due; the waits land in pauses.
    QList<VelmoStock> fetch(const QStringList &symbols, QList<std::chrono::milliseconds> *pauses = nullptr)
    {
        QCoro::Task<QList<VelmoStock>> task = StockService::fetchQuotes(symbols);
        QElapsedTimer guard;
        guard.start();
        // Retry waits run on the manual clock, so a retried fetch would never finish unless the
        // clock is moved. The 20-second wall-time guard bounds the loop if the task stalls.
        while (!task.isReady() && guard.elapsed() < 20000) {
            // Pumping for up to 5 ms at a time lets replies from the fake servers arrive between
            // clock steps.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (const std::optional<QDateTime> due = clock().nextDue()) {
                // Steps exactly to the next due time, so a 400 ms wait is recorded as 400ms rather
                // than a polling interval.
                const std::chrono::milliseconds step(clock().now().msecsTo(*due));
                if (pauses)
                    pauses->append(step);
                clock().advance(step);
            }
        }
        return QCoro::waitFor(std::move(task));
    }
    static QStringList paths(const FakeHttpServer &server)
    {
        QStringList result;
        for (const RecordedRequest &request : server.requests())
            result.append(request.encodedPath);
        return result;
    }

    std::unique_ptr<FakeHttpServer> m_first;
    std::unique_ptr<FakeHttpServer> m_second;
};

void StockServiceTest::asksForEachSymbolInOrder()
{
    // AAPL's reply is held back 200 ms so it lands after MSFT's, yet AAPL still comes first: the
    // result follows the order of the symbols, not of the replies.
    ScriptedResponse slow = ScriptedResponse::json(quote(u"AAPL"_s, 190.5));
    slow.delayMs = 200;
    m_first->enqueue("GET", chart + u"AAPL"_s, slow);
    m_first->enqueue("GET", chart + u"MSFT"_s, ScriptedResponse::json(quote(u"MSFT"_s, 410)));

    // Symbols are trimmed and uppercased; null and whitespace-only entries are dropped and cause
    // no request.
    QCOMPARE(tickers(fetch({u" aapl\t"_s, QString(), u"msft"_s, u"  "_s})),
             (QStringList{u"AAPL 190.5"_s, u"MSFT 410"_s}));
    // Request order is not asserted, so the paths are sorted first.
    QStringList asked = paths(*m_first);
    asked.sort();
    QCOMPARE(asked, (QStringList{chart + u"AAPL"_s, chart + u"MSFT"_s}));
    for (const RecordedRequest &request : m_first->requests()) {
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0"));
        QVERIFY(request.query.isEmpty());
    }
    // Both symbols were answered by the first host, so the alternate is never tried.
    QVERIFY(m_second->requests().isEmpty());
}

void StockServiceTest::blankListAsksNothing()
{
    // A list of blanks, like an empty list, gives nothing and sends no request.
    QVERIFY(fetch({QString(), u" \t"_s}).isEmpty());
    QVERIFY(fetch({}).isEmpty());
    QVERIFY(m_first->requests().isEmpty());
}

void StockServiceTest::retriesAlternateHostsAfterWaits()
{
    // Trace: the first host answers 503; after a 400 ms wait the alternate answers 503; after 800
    // ms the first host is asked again and succeeds. Had both first-host tries come before the
    // alternate, the second host would never have been asked.
    m_first->enqueue("GET", chart + u"IBM"_s, ScriptedResponse::json(QByteArray("{}"), 503));
    m_first->enqueue("GET", chart + u"IBM"_s, ScriptedResponse::json(quote(u"IBM"_s, 110)));
    m_second->enqueue("GET", chart + u"IBM"_s, ScriptedResponse::json(QByteArray("{}"), 503));

    QList<std::chrono::milliseconds> pauses;
    const QList<VelmoStock> quotes = fetch({u"IBM"_s}, &pauses);
    // The 10 is the change percent: 110 against the default previous close of 100.
    QCOMPARE(quotes, (QList<VelmoStock>{{u"IBM"_s, 110, 10}}));
    QCOMPARE(pauses, (QList<std::chrono::milliseconds>{400ms, 800ms}));
    QCOMPARE(m_first->requests().size(), 2);
    QCOMPARE(m_second->requests().size(), 1);
}

void StockServiceTest::stopsOnRefusalsAndExhaustion_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("firstHostAsked");
    QTest::addColumn<int>("secondHostAsked");

    // Not-found, no-content, priceless, empty-result and non-JSON answers end the fetch after one
    // request with no retry.
    QTest::newRow("not found") << 404 << QByteArray("{}") << 1 << 0;
    QTest::newRow("no content") << 204 << QByteArray() << 1 << 0;
    // Rate limiting is retried like a server error, three attempts in all, two on the first host
    // and one on the alternate, before the symbol is dropped.
    QTest::newRow("rate limited") << 429 << QByteArray("{}") << 2 << 1;
    QTest::newRow("no price") << 200 << quote({{u"symbol"_s, u"IBM"_s}}) << 1 << 0;
    QTest::newRow("empty result")
        << 200 << QByteArray(R"({"chart":{"result":[],"error":null}})") << 1 << 0;
    QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << 1 << 0;
}

void StockServiceTest::stopsOnRefusalsAndExhaustion()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, firstHostAsked);
    QFETCH(int, secondHostAsked);
    m_first->enqueue(ScriptedResponse::json(body, status));
    m_second->enqueue(ScriptedResponse::json(body, status));
    QVERIFY(fetch({u"IBM"_s}).isEmpty());
    QCOMPARE(m_first->requests().size(), firstHostAsked);
    QCOMPARE(m_second->requests().size(), secondHostAsked);
}

void StockServiceTest::symbolIsOnePathSegment_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("encodedPath");

    QTest::newRow("dash") << u"BRK-B"_s << chart + u"BRK-B"_s;
    QTest::newRow("dot") << u"ABC.D"_s << chart + u"ABC.D"_s;
    // A caret is escaped as %5E.
    QTest::newRow("index") << u"^GSPC"_s << chart + u"%5EGSPC"_s;
    // Slash, question mark and hash are escaped, so the symbol stays one path segment and adds no
    // query or fragment.
    QTest::newRow("separators") << u"A/B?C#D"_s << chart + u"A%2FB%3FC%23D"_s;
    // A literal percent sign is escaped too, so "%2E%2E" reaches the server as text and not as a
    // dot segment.
    QTest::newRow("escape sign") << u"%2E%2E"_s << chart + u"%252E%252E"_s;
}

void StockServiceTest::symbolIsOnePathSegment()
{
    QFETCH(QString, symbol);
    QFETCH(QString, encodedPath);
    // The reply has no symbol and no market time, so the ticker falls back to the requested
    // symbol, and a quote without a time is accepted.
    m_first->enqueue(ScriptedResponse::json(quote({{u"regularMarketPrice"_s, 1}})));
    QCOMPARE(tickers(fetch({symbol})), QStringList{symbol + u" 1"_s});
    QCOMPARE(paths(*m_first), QStringList{encodedPath});
}

void StockServiceTest::answersUnderOtherTickers()
{
    // A reply under another symbol is not the requested one's quote; two
    // answers under one ticker keep the earlier symbol's. A symbol that
    // cannot be a path segment asks nothing and is tried like a failed
    // transfer.
    m_first->enqueue("GET", chart + u"ABC.D"_s, ScriptedResponse::json(quote(u"ABC-D"_s, 5)));
    m_first->enqueue("GET", chart + u"BRK-B"_s, ScriptedResponse::json(quote(u"BRK-B"_s, 1)));
    // BRKB is answered under BRK-B, a ticker already given to an earlier symbol, so this answer is
    // dropped.
    m_first->enqueue("GET", chart + u"BRKB"_s, ScriptedResponse::json(quote(u"BRK-B"_s, 2)));
    QList<std::chrono::milliseconds> pauses;
    // Trace: ABC.D is answered as ABC-D and dropped; BRK-B gives price 1; BRKB's answer is
    // dropped; ".." sends nothing but is retried twice, giving the 400 and 800 ms pauses; "brk-b"
    // becomes BRK-B, the same symbol, and adds a second line.
    QCOMPARE(tickers(fetch({u"ABC.D"_s, u"BRK-B"_s, u"BRKB"_s, u".."_s, u"brk-b"_s}, &pauses)),
             (QStringList{u"BRK-B 1"_s, u"BRK-B 1"_s}));
    // Every symbol except ".." reached the first host once.
    QCOMPARE(m_first->requests().size(), 4);
    QCOMPARE(pauses, (QList<std::chrono::milliseconds>{400ms, 800ms}));
}

void StockServiceTest::readsQuotes_data()
{
    QTest::addColumn<QJsonObject>("meta");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<double>("change");

    const qint64 now = 1768478400; // the test clock's start
    // Builds meta for XYZ. The closes are inserted only when not Undefined, so rows can also test
    // a key that is present but null.
    const auto meta = [](double price, QJsonValue chartClose, QJsonValue previous = QJsonValue::Undefined) {
        QJsonObject object{{u"symbol"_s, u"XYZ"_s}, {u"regularMarketPrice"_s, price}};
        if (!chartClose.isUndefined())
            object.insert(u"chartPreviousClose"_s, chartClose);
        if (!previous.isUndefined())
            object.insert(u"previousClose"_s, previous);
        return object;
    };
    // Price equals the close, so any accepted row shows a change of 0 and only the age decides.
    const auto at = [meta](qint64 time) {
        QJsonObject object = meta(10, 10);
        object.insert(u"regularMarketTime"_s, double(time));
        return object;
    };

    QTest::newRow("ten percent up") << meta(110, 100) << true << u"XYZ"_s << 10.0;
    // 101.2345 over 100 is a 1.2345 percent rise, rounded to two decimals: 1.23.
    QTest::newRow("two decimals") << meta(101.2345, 100) << true << u"XYZ"_s << 1.23;
    // 99.875 gives -0.125 percent; rounding half away from zero makes it -0.13 rather than -0.12.
    QTest::newRow("halves away from zero") << meta(99.875, 100) << true << u"XYZ"_s << -0.13;
    // With no chart close, previousClose 50 is the base, so 55 is 10 percent up.
    QTest::newRow("previous close as base") << meta(55, QJsonValue::Undefined, 50) << true << u"XYZ"_s << 10.0;
    QTest::newRow("null chart close") << meta(55, QJsonValue::Null, 50) << true << u"XYZ"_s << 10.0;
    QTest::newRow("no base") << meta(55, QJsonValue::Undefined) << true << u"XYZ"_s << 0.0;
    // A zero chart close gives a change of 0 rather than falling through to previousClose.
    QTest::newRow("zero chart close") << meta(55, 0, 50) << true << u"XYZ"_s << 0.0;
    // 432000 seconds is five days; that age is still accepted, one second more is not.
    QTest::newRow("five days old") << at(now - 432000) << true << u"XYZ"_s << 0.0;
    QTest::newRow("a second older") << at(now - 432001) << false << QString() << 0.0;
    // A market time in the future is not rejected.
    QTest::newRow("future") << at(now + 3600) << true << u"XYZ"_s << 0.0;
    QJsonObject noSymbol = meta(110, 100);
    noSymbol.remove(u"symbol"_s);
    // Without a symbol in the meta, the ticker is the requested one, REQ.
    QTest::newRow("no symbol") << noSymbol << true << u"REQ"_s << 10.0;
    QJsonObject textPrice = meta(110, 100);
    textPrice.insert(u"regularMarketPrice"_s, u"110"_s);
    // A price sent as a JSON string is not read, so no quote results.
    QTest::newRow("price as text") << textPrice << false << QString() << 0.0;
}

void StockServiceTest::readsQuotes()
{
    QFETCH(QJsonObject, meta);
    QFETCH(bool, found);
    QFETCH(QString, ticker);
    QFETCH(double, change);
    const std::optional<VelmoStock> stock = StockService::parseQuote(quote(meta), u"REQ"_s, clock().now());
    QCOMPARE(stock.has_value(), found);
    if (stock) {
        QCOMPARE(stock->ticker, ticker);
        // The price is checked against the meta value itself, so no separate column is needed.
        QCOMPARE(stock->price, meta.value(u"regularMarketPrice"_s).toDouble());
        QCOMPARE(stock->changePercent, change);
    }
}

VELMO_TEST_CLASS(StockServiceTest)
#include "stock_service_test.moc"
