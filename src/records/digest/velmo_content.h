#pragma once

#include "foundation/result.h"
#include "records/digest/velmo_bet.h"
#include "records/digest/velmo_imessage_summary.h"
#include "records/digest/velmo_news_item.h"
#include "records/digest/velmo_plus_section.h"
#include "records/digest/velmo_sports.h"
#include "records/digest/velmo_stock.h"
#include "records/digest/velmo_weather.h"
#include "records/record_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The digest document, stored as the nested object "content_json" of the
// day's daily_velmos row. An absent list differs from an empty one.
struct VelmoContent
{
    // The local day, "yyyy-MM-dd".
    QString date{};
    std::optional<QString> greeting{};
    std::optional<VelmoWeather> weather{};
    QStringList onYourPlate{};
    QList<VelmoNewsItem> news{};
    std::optional<VelmoSports> sports{};
    std::optional<VelmoIMessageSummary> imessageSummary{};
    std::optional<QList<VelmoStock>> stocks{};
    std::optional<QString> marketMood{};
    std::optional<QList<VelmoBet>> bets{};
    std::optional<QList<VelmoPlusSection>> velmoPlus{};
    std::optional<QStringList> commitmentsDue{};
    std::optional<QStringList> waitingOn{};

    bool operator==(const VelmoContent &) const = default;

    // Decoded completely or not at all.
    static Result<VelmoContent, QString> fromJson(const QJsonObject &object);
    // None when a stock's price or change is not a finite number.
    std::optional<QJsonObject> toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("date", s.date);
        f("greeting", s.greeting);
        f("weather", s.weather);
        f("onYourPlate", s.onYourPlate);
        f("news", s.news);
        f("sports", s.sports);
        f("imessageSummary", s.imessageSummary);
        f("stocks", s.stocks);
        f("marketMood", s.marketMood);
        f("bets", s.bets);
        f("velmoPlus", s.velmoPlus);
        f("commitmentsDue", s.commitmentsDue);
        f("waitingOn", s.waitingOn);
    }
};

size_t qHash(const VelmoContent &content, size_t seed = 0);

} // namespace velmo
