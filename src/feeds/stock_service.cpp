/*
 * Fetches stock quotes from a chart service that answers on two hosts and reduces each reply to a
 * price and a percent change. fetchQuotes normalizes the tickers and starts one fetchQuote per
 * symbol. fetchQuote calls fetchAttempt up to three times, alternating hosts and pausing on the
 * clock's timer, while the status stays retryable. fetchAttempt builds the path with chartPath and
 * reads the body with parseQuote, whose ChartReply records mirror only the JSON fields read.
 */
#include "feeds/stock_service.h"

#include "feeds/feed_endpoints.h"
#include "feeds/feed_request.h"
#include "foundation/time/clock.h"
#include "foundation/text/unicode_text.h"
#include "records/record_json.h"

#include <QCoroSignal>
#include <QHash>
#include <QJsonDocument>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo {

namespace {

constexpr std::chrono::seconds requestTimeout{15};
// Five days in seconds. parseQuote drops a quote whose market time lies further behind now than
// this.
constexpr double staleAfterSeconds = 432000;
constexpr int attempts = 3;

struct Meta
{
    std::optional<QString> symbol;
    std::optional<double> regularMarketPrice;
    std::optional<double> chartPreviousClose;
    std::optional<double> previousClose;
    std::optional<double> regularMarketTime; // seconds since 1970 (UTC)

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("symbol", s.symbol);
        f("regularMarketPrice", s.regularMarketPrice);
        f("chartPreviousClose", s.chartPreviousClose);
        f("previousClose", s.previousClose);
        f("regularMarketTime", s.regularMarketTime);
    }
};

struct ChartResult
{
    Meta meta;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("meta", s.meta);
    }
};

struct Chart
{
    std::optional<QList<ChartResult>> result;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("result", s.result);
    }
};

struct ChartReply
{
    Chart chart;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("chart", s.chart);
    }
};

struct Attempt
{
    // The HTTP status of the try. It is also 0 when no address could be built, and fetchQuote
    // retries a 0.
    int status = 0;
    std::optional<VelmoStock> quote;
};

QCoro::Task<> pause(std::chrono::milliseconds interval)
{
    const std::unique_ptr<ClockTimer> timer(Clock::current().createTimer(nullptr));
    // The signal is connected before the timer starts, so the timeout cannot be missed. The
    // unique_ptr deletes the timer when the pause ends.
    auto fired = qCoro(timer.get(), &ClockTimer::timeout);
    timer->start(interval, false);
    co_await fired;
}

QCoro::Task<Attempt> fetchAttempt(QUrl host, QString symbol)
{
    const std::optional<QString> path = StockService::chartPath(symbol);
    const std::optional<QUrl> address = path ? feedAddress(host, *path) : std::nullopt;
    if (!address)
        co_return Attempt{};
    const FeedReply reply = co_await fetchFeed(*address, requestTimeout, {{"User-Agent", "Mozilla/5.0"}});
    if (!reply.isOk())
        co_return Attempt{reply.status, std::nullopt};
    co_return Attempt{reply.status, StockService::parseQuote(reply.body, symbol, Clock::current().now())};
}

bool isRetried(int status)
{
    // Status 0, 429 and any 5xx are retried. Any other status ends the tries, including a 200
    // whose body gave no quote.
    return status == 0 || status == 429 || (status >= 500 && status <= 599);
}

QCoro::Task<std::optional<VelmoStock>> fetchQuote(QString symbol)
{
    const FeedEndpoints endpoints = FeedEndpoints::current();
    for (int n = 0; n < attempts; ++n) {
        const Attempt attempt = co_await fetchAttempt(n % 2 == 0 ? endpoints.charts : endpoints.chartsAlternate, symbol);
        if (!isRetried(attempt.status))
            co_return attempt.quote; // a 200 is never retried; other refusals end at once
        if (n + 1 < attempts)
            co_await pause(std::min(400ms * (1 << n), std::chrono::milliseconds(4s)));
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<QList<VelmoStock>> StockService::fetchQuotes(QStringList tickers)
{
    QStringList symbols;
    for (const QString &ticker : std::as_const(tickers)) {
        const QString symbol = text::trimmedOfSpaces(ticker.toUpper());
        if (!symbol.isEmpty())
            symbols.append(symbol);
    }
    if (symbols.isEmpty())
        co_return {};

    std::vector<QCoro::Task<std::optional<VelmoStock>>> children;
    children.reserve(symbols.size());
    // Each task starts when it is created, so all symbols are fetched together. The loop below
    // awaits them in order only to collect the results.
    for (const QString &symbol : std::as_const(symbols))
        children.push_back(fetchQuote(symbol));
    // Two quotes under one ticker: the one for the earlier symbol stays.
    QHash<QString, VelmoStock> byTicker;
    for (auto &child : children) {
        if (std::optional<VelmoStock> quote = co_await child; quote && !byTicker.contains(quote->ticker))
            byTicker.insert(quote->ticker, *quote);
    }

    QList<VelmoStock> quotes;
    // The lookup uses the requested symbol, so a quote whose reported ticker differs from every
    // requested symbol is left out.
    for (const QString &symbol : std::as_const(symbols)) {
        if (const auto found = byTicker.constFind(symbol); found != byTicker.cend())
            quotes.append(*found);
    }
    co_return quotes;
}

std::optional<VelmoStock> StockService::parseQuote(const QByteArray &body, const QString &symbol, const QDateTime &now)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const std::optional<ChartReply> reply = decodeRecord<ChartReply>(document.object());
    if (!reply || !reply->chart.result || reply->chart.result->isEmpty())
        return std::nullopt;
    const Meta &meta = reply->chart.result->first().meta;
    if (!meta.regularMarketPrice)
        return std::nullopt;
    const double price = *meta.regularMarketPrice;
    // A missing market time counts as fresh.
    if (meta.regularMarketTime && double(now.toMSecsSinceEpoch()) / 1000 - *meta.regularMarketTime > staleAfterSeconds)
        return std::nullopt;

    // chartPreviousClose is preferred; previousClose is used only when it is absent.
    const std::optional<double> base = meta.chartPreviousClose ? meta.chartPreviousClose : meta.previousClose;
    // The percent change is rounded to two decimals. A price of 101.234 on a base of 100 gives
    // 1.234, then 123.4 rounds to 123, giving 1.23. A missing or zero base gives 0.
    const double change = base && *base != 0 ? (price - *base) / *base * 100 : 0;
    return VelmoStock{meta.symbol.value_or(symbol), price, std::round(change * 100) / 100};
}

std::optional<QString> StockService::chartPath(const QString &symbol)
{
    // One escaped segment, so a symbol cannot add segments, a query or a
    // fragment to the request.
    if (symbol.isEmpty() || symbol == u"."_s || symbol == u".."_s)
        return std::nullopt;
    // toPercentEncoding escapes "/", "?" and "#" but leaves "." as it is, which is why "." and
    // ".." are refused above. For example, "BRK/B" becomes "BRK%2FB".
    return u"/v8/finance/chart/"_s + QString::fromLatin1(QUrl::toPercentEncoding(symbol));
}

} // namespace velmo
