/*
 * Fetches RSS 2.0 feeds concurrently and merges their items into one newest-first list. fetch
 * starts one collectFeed child per feed. Each child runs fetchFeed, which checks the address,
 * requests it with a 15-second timeout and passes the body to parse, then appends the result to
 * one shared list in the order the feeds answer. parse streams the XML into ItemBuffers, and
 * finishedItem turns each finished item into a DatedItem through parsePubDate and dayLabel. fetch
 * then keeps the fresh items, sorts them and cuts the list to the limit.
 */
#include "feeds/rss_news_provider.h"

#include "feeds/clean_news_summary.h"
#include "feeds/feed_request.h"
#include "foundation/time/clock.h"

#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr std::chrono::seconds requestTimeout{15};
// 48 hours in seconds. fetch drops dated items older than this but always keeps undated ones.
constexpr qint64 freshSeconds = 172800;

// The text of one item's fields as they arrive; element names are matched
// as written, so "media:title" is not "title".
struct ItemBuffers
{
    QString title;
    QString link;
    QString pubDate;
    QString description;

    // Returns the buffer that Characters events of this element append to. Any other element gives
    // null, and parse then discards its text.
    QString *named(QStringView element)
    {
        if (element == u"title")
            return &title;
        if (element == u"link")
            return &link;
        if (element == u"pubDate")
            return &pubDate;
        if (element == u"description")
            return &description;
        return nullptr;
    }
};

QString dayLabel(const QDateTime &moment)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // US English fixes the month abbreviation regardless of the system locale. The moment is moved
    // to the clock's zone first, so an item stamped late in the UTC day can be labelled with the
    // next day in a zone east of UTC.
    return english.toString(moment.toTimeZone(Clock::current().timeZone()), u"MMM d"_s);
}

std::optional<RSSNewsProvider::DatedItem> finishedItem(const ItemBuffers &item, const QString &source)
{
    const QString headline = item.title.trimmed();
    // An item without a headline is dropped. An item without a readable date is kept with no date
    // label, and fetch sorts it last.
    if (headline.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> date = RSSNewsProvider::parsePubDate(item.pubDate.trimmed());
    VelmoNewsItem news;
    news.headline = headline;
    news.source = source;
    if (date)
        news.date = dayLabel(*date);
    news.url = item.link.trimmed();
    news.summary = cleanNewsSummary(item.description);
    return RSSNewsProvider::DatedItem{date, news};
}

std::optional<QUrl> feedUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Only absolute http or https addresses with a host pass. An empty string, such as the address
    // of a feed that could not be built, fails here, so that feed yields nothing and no request is
    // made.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s))
        return std::nullopt;
    return url;
}

// Adds a feed's items to into as soon as they arrive, so the collected list
// keeps the order in which the feeds answered.
QCoro::Task<> collectFeed(RSSNewsProvider::Feed feed, std::shared_ptr<QList<RSSNewsProvider::DatedItem>> into)
{
    const QList<RSSNewsProvider::DatedItem> items = co_await RSSNewsProvider::fetchFeed(std::move(feed));
    into->append(items);
}

} // namespace

QCoro::Task<QList<VelmoNewsItem>> RSSNewsProvider::fetch(QList<Feed> feeds, int limit)
{
    const QDateTime cutoff = Clock::current().now().addSecs(-freshSeconds);
    auto collected = std::make_shared<QList<DatedItem>>();
    std::vector<QCoro::Task<>> children;
    // QCoro tasks start running when they are created, so every feed request is under way before
    // the first await below. Awaiting in list order only waits until all of them have finished.
    children.reserve(feeds.size());
    for (const Feed &feed : feeds)
        children.push_back(collectFeed(feed, collected));
    for (QCoro::Task<> &child : children)
        co_await child;

    QList<DatedItem> fresh;
    std::copy_if(collected->cbegin(), collected->cend(), std::back_inserter(fresh),
                 [&cutoff](const DatedItem &item) { return !item.first || *item.first >= cutoff; });
    // When every dated item is older than the cutoff and there are no undated ones, the whole
    // collection is used instead, so stale feeds still give headlines.
    if (fresh.isEmpty())
        fresh = *collected;
    // Dated items come before undated ones, and newer before older. The stable sort keeps equal
    // times, and all undated items, in the order they were collected.
    std::stable_sort(fresh.begin(), fresh.end(), [](const DatedItem &a, const DatedItem &b) {
        return a.first && (!b.first || *a.first > *b.first);
    });

    QList<VelmoNewsItem> items;
    for (qsizetype i = 0; i < fresh.size() && i < limit; ++i)
        items.append(fresh.at(i).second);
    co_return items;
}

QCoro::Task<QList<RSSNewsProvider::DatedItem>> RSSNewsProvider::fetchFeed(Feed feed)
{
    const std::optional<QUrl> address = feedUrl(feed.url);
    if (!address)
        co_return {};
    const FeedReply reply = co_await velmo::fetchFeed(*address, requestTimeout);
    if (!reply.isOk())
        co_return {};
    co_return parse(reply.body, feed.name);
}

QList<RSSNewsProvider::DatedItem> RSSNewsProvider::parse(const QByteArray &document, const QString &source)
{
    // No namespace processing: a prefixed element is an element of its own
    // name. The reader resolves no external entities.
    QXmlStreamReader xml(document);
    xml.setNamespaceProcessing(false);
    QList<DatedItem> items;
    ItemBuffers item;
    bool inItem = false;
    QString element;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Holds the innermost open element. It is cleared at every end tag, so text that
            // follows a nested close inside an item is ignored until the next start tag.
            element = xml.qualifiedName().toString();
            if (element == u"item") {
                inItem = true;
                // Resets the buffers so fields never carry over from the previous item.
                item = {};
            }
            break;
        case QXmlStreamReader::Characters:
            if (inItem) {
                if (QString *buffer = item.named(element))
                    buffer->append(xml.text());
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.qualifiedName() == u"item") {
                inItem = false;
                if (std::optional<DatedItem> finished = finishedItem(item, source))
                    items.append(std::move(*finished));
            }
            element.clear();
            break;
        default:
            break;
        }
    }
    return items;
}

std::optional<QDateTime> RSSNewsProvider::parsePubDate(const QString &text)
{
    QDateTime moment = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!moment.isValid()) {
        // Zone names of the format that the date reader leaves out.
        static const QStringList utcNames{u" GMT"_s, u" UTC"_s, u" UT"_s, u" Z"_s};
        for (const QString &name : utcNames) {
            if (text.endsWith(name)) {
                // For example, "… 08:00:00 GMT" becomes "… 08:00:00 +0000" and parses as UTC.
                moment = QDateTime::fromString(text.chopped(name.size()) + u" +0000"_s, Qt::RFC2822Date);
                break;
            }
        }
    }
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace velmo
