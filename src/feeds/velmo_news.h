#pragma once

#include "feeds/rss_news_provider.h"
#include "records/digest/velmo_news_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo::VelmoNews {

// A fixed news category: its label, its News API search and its RSS feeds.
struct Category
{
    QString name;
    QString apiQuery;
    QList<RSSNewsProvider::Feed> feeds;
};

// World, US, Business and Tech, in that order, with feed addresses on the
// configured publisher hosts.
QList<Category> categories();
// The feeds searched for custom topics when no News API key is stored.
QList<RSSNewsProvider::Feed> generalFeeds();

// The digest's headlines: up to two from each fixed category, then up to two
// from each topic, skipping junk and repeats, at most limit in all. Uses the
// News API when the keychain holds "news.api.key", else the RSS feeds.
// Never fails; logs nothing. Call from the main thread.
QCoro::Task<QList<VelmoNewsItem>> fetchNews(QStringList topics, int limit);

// Up to cap candidates that are neither junk nor headlines already chosen,
// each labelled with label.
QList<VelmoNewsItem> selectNewsItems(const QList<VelmoNewsItem> &candidates, const QString &label, int cap,
                                     const QList<VelmoNewsItem> &chosen);
// Live blogs, newsletters, galleries and the like.
bool isJunkHeadline(const QString &headline, const std::optional<QString> &summary);
// "springfield local news" gives "springfield local"; other topics have each
// word capitalised.
QString newsTopicLabel(const QString &topic);

} // namespace velmo::VelmoNews
