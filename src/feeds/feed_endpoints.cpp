/*
 * Reads the feed base addresses from the build settings and joins a base with an already-encoded
 * path into a request address.
 */
#include "feeds/feed_endpoints.h"

#include "foundation/build/build_settings.h"

using namespace Qt::StringLiterals;

namespace velmo {

FeedEndpoints FeedEndpoints::current()
{
    // The order here must follow FeedEndpoints' member order, because aggregate initialisation
    // assigns by position.
    return {QUrl(forecastBaseUrl()),   QUrl(zipLookupBaseUrl()),     QUrl(forecastSiteUrl()),
            QUrl(newsApiBaseUrl()),    QUrl(bbcFeedsBaseUrl()),      QUrl(nprFeedsBaseUrl()),
            QUrl(guardianFeedsBaseUrl()), QUrl(scoreboardBaseUrl()), QUrl(chartBaseUrl()),
            QUrl(chartAlternateBaseUrl())};
}

std::optional<QUrl> feedAddress(const QUrl &base, const QString &encodedPath)
{
    const QString scheme = base.scheme();
    if (!base.isValid() || base.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        return std::nullopt;
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    QUrl address = base;
    address.setQuery(QString());
    address.setFragment(QString());
    address.setPath(path + encodedPath, QUrl::TolerantMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}

} // namespace velmo
