#pragma once

#include "records/digest/velmo_news_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace velmo {

// Headlines from publishers' RSS 2.0 feeds. Every failure gives fewer items,
// never an error, and nothing is logged. Call from the main thread.
class RSSNewsProvider
{
public:
    struct Feed
    {
        QString name; // the publisher label, each item's source
        QString url;  // the feed's absolute address

        bool operator==(const Feed &) const = default;
    };

    // An item with its publication time, when the feed gave a readable one.
    using DatedItem = std::pair<std::optional<QDateTime>, VelmoNewsItem>;

    // At most limit items of all feeds, fetched at once: those of the last 48
    // hours (all of them when none is that fresh), newest first, undated
    // ones last.
    static QCoro::Task<QList<VelmoNewsItem>> fetch(QList<Feed> feeds, int limit);
    // One feed's items in document order.
    static QCoro::Task<QList<DatedItem>> fetchFeed(Feed feed);

    // The items of one feed document; those before a parse error when the
    // document breaks off.
    static QList<DatedItem> parse(const QByteArray &document, const QString &source);
    // An RSS publication time ("Tue, 10 Mar 2026 08:00:00 +0000", also with
    // "GMT"); none for another form.
    static std::optional<QDateTime> parsePubDate(const QString &text);
};

} // namespace velmo
