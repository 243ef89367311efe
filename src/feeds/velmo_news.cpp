/*
 * Builds the news digest. It reads the stored News API key on a worker thread, then walks the
 * fixed categories and after them the user's topics. For each step it fetches candidates from the
 * News API when a key exists, or from publisher RSS feeds otherwise, and takes up to two new,
 * non-junk items until the limit is reached. Feed addresses are built per call from the configured
 * FeedEndpoints. selectNewsItems keeps headlines unique across the digest, and isJunkHeadline
 * filters out live coverage and roundups.
 */
#include "feeds/velmo_news.h"

#include "feeds/feed_endpoints.h"
#include "feeds/news_api_provider.h"
#include "foundation/text/capitalize_words.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/text/unicode_text.h"

#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace velmo::VelmoNews {

namespace {

constexpr int pageSize = 8;
constexpr int categoryFeedLimit = 8;
constexpr int topicFeedLimit = 60;
// The number of items taken per category or topic. topicFeedLimit is larger because topic items
// are filtered out of general feeds after fetching.
constexpr int perSelection = 2;

enum class Publisher { bbc, npr, guardian };

struct FeedPath
{
    Publisher publisher;
    QString path;
};

RSSNewsProvider::Feed feed(const FeedEndpoints &endpoints, const FeedPath &where)
{
    // A path that feedAddress rejects gives an empty address, which RSSNewsProvider refuses, so
    // that publisher contributes nothing.
    switch (where.publisher) {
    case Publisher::bbc:
        return {u"BBC"_s, feedAddress(endpoints.bbcFeeds, where.path).value_or(QUrl()).toString()};
    case Publisher::npr:
        return {u"NPR"_s, feedAddress(endpoints.nprFeeds, where.path).value_or(QUrl()).toString()};
    case Publisher::guardian:
        return {u"The Guardian"_s, feedAddress(endpoints.guardianFeeds, where.path).value_or(QUrl()).toString()};
    }
    // Reached only for a value outside the three enumerators.
    Q_UNREACHABLE();
}

QList<RSSNewsProvider::Feed> feeds(const FeedEndpoints &endpoints, const QList<FeedPath> &paths)
{
    QList<RSSNewsProvider::Feed> result;
    for (const FeedPath &path : paths)
        result.append(feed(endpoints, path));
    return result;
}

// The stored key as text; empty when there is none or it is not UTF-8. Used
// exactly as stored.
QString storedKey()
{
    const std::optional<QByteArray> bytes = KeychainStore::read(u"news.api.key"_s);
    if (!bytes)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString key = decoder.decode(*bytes);
    // Invalid UTF-8 gives an empty key, which makes fetchNews use the RSS feeds.
    return decoder.hasError() ? QString() : key;
}

bool mentions(const VelmoNewsItem &item, const QString &loweredTopic)
{
    // Matches the lowered topic as a substring of the headline or the summary. An item without a
    // summary is judged by its headline alone.
    return text::lowercased(item.headline).contains(loweredTopic)
        || (item.summary && text::lowercased(*item.summary).contains(loweredTopic));
}

} // namespace

QList<Category> categories()
{
    // The addresses follow the configured hosts, so they are made per call;
    // the rest of the table never changes.
    const FeedEndpoints endpoints = FeedEndpoints::current();
    using enum Publisher;
    return {
        {u"World"_s, u"world"_s,
         feeds(endpoints, {{bbc, u"/news/world/rss.xml"_s}, {npr, u"/1004/rss.xml"_s}, {guardian, u"/world/rss"_s}})},
        {u"US"_s, u"United States"_s,
         feeds(endpoints, {{npr, u"/1003/rss.xml"_s},
                           {bbc, u"/news/world/us_and_canada/rss.xml"_s},
                           {guardian, u"/us-news/rss"_s}})},
        {u"Business"_s, u"business OR markets OR economy"_s,
         feeds(endpoints,
               {{bbc, u"/news/business/rss.xml"_s}, {npr, u"/1006/rss.xml"_s}, {guardian, u"/uk/business/rss"_s}})},
        {u"Tech"_s, u"technology"_s,
         feeds(endpoints,
               {{bbc, u"/news/technology/rss.xml"_s}, {npr, u"/1019/rss.xml"_s}, {guardian, u"/technology/rss"_s}})},
    };
}

QList<RSSNewsProvider::Feed> generalFeeds()
{
    using enum Publisher;
    return feeds(FeedEndpoints::current(),
                 {{bbc, u"/news/rss.xml"_s}, {npr, u"/1001/rss.xml"_s}, {guardian, u"/international/rss"_s}});
}

QCoro::Task<QList<VelmoNewsItem>> fetchNews(QStringList topics, int limit)
{
    if (limit <= 0)
        co_return {};
    // The Secret Service can take seconds to answer: never on the main thread.
    const QString key = co_await QtConcurrent::run(storedKey);
    const NewsAPIProvider provider{key};
    const bool keyMode = !key.isEmpty();

    QList<VelmoNewsItem> chosen;
    for (const Category &category : categories()) {
        // The check comes before each fetch, so no request is made once enough items are chosen.
        // Each step runs only after the previous one has finished.
        if (chosen.size() >= limit)
            break;
        QList<VelmoNewsItem> candidates;
        if (keyMode)
            candidates = co_await provider.fetchNewsAPI(category.apiQuery, pageSize);
        else
            candidates = co_await RSSNewsProvider::fetch(category.feeds, categoryFeedLimit);
        chosen += selectNewsItems(candidates, category.name, perSelection, chosen);
    }
    for (const QString &topic : std::as_const(topics)) {
        if (chosen.size() >= limit)
            break;
        QList<VelmoNewsItem> candidates;
        if (keyMode) {
            candidates = co_await provider.fetchNewsAPI(topic, pageSize);
        } else {
            const QString lowered = text::lowercased(topic);
            // The general feeds are fetched again for every topic and then filtered with mentions.
            const QList<VelmoNewsItem> general = co_await RSSNewsProvider::fetch(generalFeeds(), topicFeedLimit);
            for (const VelmoNewsItem &item : general) {
                if (mentions(item, lowered))
                    candidates.append(item);
            }
        }
        chosen += selectNewsItems(candidates, newsTopicLabel(topic), perSelection, chosen);
    }
    // A step can add two items when only one slot is left, so the result is cut. With a limit of
    // 5, three categories give 6 items and the last one is dropped.
    co_return chosen.mid(0, limit);
}

QList<VelmoNewsItem> selectNewsItems(const QList<VelmoNewsItem> &candidates, const QString &label, int cap,
                                     const QList<VelmoNewsItem> &chosen)
{
    QSet<QString> seen;
    // Seeded with the lowered headlines already chosen, so a story from an earlier category or
    // topic is not taken again. Duplicates within candidates are skipped as well.
    for (const VelmoNewsItem &item : chosen)
        seen.insert(text::lowercased(item.headline));
    QList<VelmoNewsItem> taken;
    for (const VelmoNewsItem &candidate : candidates) {
        // Only taken items count toward cap; junk and duplicates do not.
        if (taken.size() >= cap)
            break;
        if (isJunkHeadline(candidate.headline, candidate.summary))
            continue;
        const QString lowered = text::lowercased(candidate.headline);
        if (seen.contains(lowered))
            continue;
        seen.insert(lowered);
        VelmoNewsItem item = candidate;
        item.category = label;
        taken.append(item);
    }
    return taken;
}

bool isJunkHeadline(const QString &headline, const std::optional<QString> &summary)
{
    static const QRegularExpression liveCoverage = text::pattern(
        u"\\blive\\s*[:|]|\\bnews live\\b|(\u2014|\u2013|-|:)\\s*live\\b"
        "|\\blive\\s+(updates?|blog|coverage|reaction|report|stream)\\b|\\bas it happened\\b|\\blive\\s*$"_s);
    static const QRegularExpression roundups = text::pattern(
        u"\\b(morning|evening|daily|weekly|weekend)\\s+(news\\s+)?(velmo|velmoing|digest|roundup|rundown|newsletter"
        "|bulletin)\\b|\\bnews velmo\\b|\\bin (pictures|charts|quotes|maps)\\b|\\byour\\s+\\w+\\s+velmoing\\b"_s);
    static const QRegularExpression followAlong = text::pattern(u"^follow (updates|live|along)\\b|^live updates?\\b"_s);

    const QString lowered = text::trimmedOfSpaces(text::lowercased(headline));
    // The patterns are written in lower case and run on the lowered, trimmed headline. For
    // example, "storm – live" matches the dash-then-live branch.
    if (text::matches(liveCoverage, lowered) || text::matches(roundups, lowered))
        return true;
    if (!summary)
        return false;
    // The summary is checked only for openings such as "follow live" or "live updates".
    return text::matches(followAlong, text::trimmedOfSpaces(text::lowercased(*summary)));
}

QString newsTopicLabel(const QString &topic)
{
    const QString trimmed = text::trimmedOfSpaces(topic);
    if (text::lowercased(trimmed).endsWith(u" local news"_s))
        return trimmed.chopped(5);
    return capitalizeWords(trimmed);
}

} // namespace velmo::VelmoNews
