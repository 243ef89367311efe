/*
 * Searches the News API for recent English articles and turns its reply into news items.
 * searchAddress builds the request address with the key and a two-day window. fetchNewsAPI fetches
 * it, decodes the body through the forEachField lists of the reply structs, and maps at most
 * pageSize articles to items with cleaned summaries. A bad address, failed transfer, non-200
 * status or undecodable body each yields an empty list.
 */
#include "feeds/news_api_provider.h"

#include "feeds/clean_news_summary.h"
#include "feeds/feed_endpoints.h"
#include "feeds/feed_request.h"
#include "foundation/time/clock.h"
#include "foundation/text/unicode_text.h"
#include "records/record_json.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr std::chrono::seconds requestTimeout{15};
// 172800 seconds is 48 hours, how far before now the from date lies.
constexpr qint64 windowSeconds = 172800;

// Each forEachField pairs a member with its JSON key for decodeRecord.
struct ArticleSource
{
    std::optional<QString> name;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("name", s.name);
    }
};

struct Article
{
    QString title;
    ArticleSource source;
    std::optional<QString> publishedAt;
    std::optional<QString> url;
    std::optional<QString> description;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("title", s.title);
        f("source", s.source);
        f("publishedAt", s.publishedAt);
        f("url", s.url);
        f("description", s.description);
    }
};

struct ArticlesReply
{
    QList<Article> articles;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("articles", s.articles);
    }
};

// One query item, every character outside the unreserved set escaped, so
// that "&", "+", "=" or "#" in a topic or key stay inside their value.
QString queryItem(const QString &name, const QString &value)
{
    // toPercentEncoding returns plain ASCII, so reading it as Latin-1 loses nothing.
    return name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QUrl> searchAddress(const QString &query, int pageSize, const QString &key)
{
    std::optional<QUrl> address = feedAddress(FeedEndpoints::current().newsApi, u"/v2/everything"_s);
    if (!address)
        return std::nullopt;
    // The date is the UTC calendar day of the moment 48 hours ago, so the window reaches back to
    // the start of that day.
    const QString from = Clock::current().now().addSecs(-windowSeconds).toUTC().toString(u"yyyy-MM-dd"_s);
    // An empty query is replaced by "top headlines".
    const QStringList items{
        queryItem(u"q"_s, query.isEmpty() ? u"top headlines"_s : query),
        queryItem(u"from"_s, from),
        queryItem(u"sortBy"_s, u"publishedAt"_s),
        queryItem(u"language"_s, u"en"_s),
        queryItem(u"pageSize"_s, QString::number(pageSize)),
        queryItem(u"apiKey"_s, key),
    };
    // StrictMode is used because each item is already fully percent-encoded.
    address->setQuery(items.join(u'&'), QUrl::StrictMode);
    if (!address->isValid())
        return std::nullopt;
    return address;
}

} // namespace

QCoro::Task<QList<VelmoNewsItem>> NewsAPIProvider::fetchNewsAPI(QString query, int pageSize) const
{
    const std::optional<QUrl> address = searchAddress(query, pageSize, key);
    if (!address)
        co_return {};
    const FeedReply reply = co_await fetchFeed(*address, requestTimeout);
    // Both non-200 answers and failed transfers (status 0) give an empty list.
    if (!reply.isOk())
        co_return {};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        co_return {};
    const std::optional<ArticlesReply> answer = decodeRecord<ArticlesReply>(document.object());
    if (!answer)
        co_return {};

    QList<VelmoNewsItem> items;
    for (const Article &article : answer->articles) {
        // The reply may hold more articles than asked for, so the list is capped at pageSize.
        if (items.size() >= pageSize)
            break;
        VelmoNewsItem item;
        item.headline = article.title;
        item.source = article.source.name;
        // Keeps the first 10 characters, which is the date part when publishedAt is an ISO 8601
        // timestamp.
        if (article.publishedAt)
            item.date = text::firstCharacters(*article.publishedAt, 10);
        item.url = article.url;
        // The summary is none when the description is missing or cleans down to fewer than 3
        // characters.
        item.summary = cleanNewsSummary(article.description);
        items.append(item);
    }
    co_return items;
}

} // namespace velmo
