#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo {

// Where the public feeds live. Each base is a build setting that its
// environment variable replaces at run time, so tests point the feeds at
// local fakes.
struct FeedEndpoints
{
    QUrl forecast;     // the forecast service, below which "/v1/forecast" lies
    QUrl zipLookup;    // the US ZIP-code place service, below which "/us/<zip>" lies
    QUrl forecastSite; // the forecast provider's site, credited under forecasts
    QUrl newsApi;      // the News API, below which "/v2/everything" lies
    QUrl bbcFeeds;     // hosts of the publishers' RSS feeds
    QUrl nprFeeds;
    QUrl guardianFeeds;
    QUrl scoreboards;  // the scoreboard service, below which "/apis/site/v2/sports/..." lies
    QUrl charts;       // the market chart service's first host ("/v8/finance/chart/<symbol>")
    QUrl chartsAlternate; // its second host, taken by every other attempt

    // The endpoints as the settings give them now.
    static FeedEndpoints current();
};

// base followed by encodedPath (already percent-encoded, starting with "/"),
// without the base's query or fragment. None when base is not an absolute
// http or https address.
std::optional<QUrl> feedAddress(const QUrl &base, const QString &encodedPath);

} // namespace velmo
