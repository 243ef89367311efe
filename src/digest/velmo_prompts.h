#pragma once

#include "foundation/settings/velmo_settings.h"
#include "records/digest/velmo_bet.h"
#include "records/digest/velmo_news_item.h"
#include "records/digest/velmo_sports.h"
#include "records/digest/velmo_stock.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo::VelmoPrompts {

// The news, sports and bets a web-searching model wrote for the digest.
struct AISections
{
    QList<VelmoNewsItem> news{};
    std::optional<VelmoSports> sports{};
    std::optional<QList<VelmoBet>> bets{};

    bool operator==(const AISections &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("news", s.news);
        f("sports", s.sports);
        f("bets", s.bets);
    }
};

// The system prompt of the sections call.
QString aiSectionsSystemPrompt();
// The user prompt of the sections call for the day, with the user's topics,
// teams and tickers.
QString aiSectionsPrompt(const QString &displayDate, const QString &dateKey, const VelmoSettings &settings);
// The sections in a reply, prose or a code fence around the object allowed;
// none when the object does not decode whole.
std::optional<AISections> parseAISections(const QString &reply);

// The market-mood call's system prompt and its user prompt for the quotes.
QString marketMoodSystemPrompt();
QString marketMoodPrompt(const QList<VelmoStock> &quotes);
// A change in percent as the mood prompt writes it: "+1.25", "-0.4", "+2.0".
QString moveText(double changePercent);

} // namespace velmo::VelmoPrompts
