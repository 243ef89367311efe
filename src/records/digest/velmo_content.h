#pragma once

#include "foundation/result.h"
#include "records/digest/velmo_plus_section.h"
#include "records/record_json.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One day's digest document and its parts. Each part is coded with
// decodeRecord/encodeRecord (the digest generator also decodes news items,
// sports and bets from the model's answer); absent optionals are left out and
// a missing or null optional reads as absent. No part holds a date.

namespace velmo {

struct VelmoWeather
{
    QString location{};
    QString summary{};
    std::optional<qint64> highF{};
    std::optional<qint64> lowF{};
    std::optional<qint64> currentF{};
    std::optional<qint64> precipChance{};
    std::optional<bool> isDay{};

    bool operator==(const VelmoWeather &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("location", s.location);
        f("summary", s.summary);
        f("highF", s.highF);
        f("lowF", s.lowF);
        f("currentF", s.currentF);
        f("precipChance", s.precipChance);
        f("isDay", s.isDay);
    }
};

struct VelmoNewsItem
{
    QString headline{};
    std::optional<QString> source{};
    // Display text such as "Jan 5"; not a date to compute with.
    std::optional<QString> date{};
    std::optional<QString> url{};
    std::optional<QString> summary{};
    std::optional<QString> category{};

    bool operator==(const VelmoNewsItem &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("headline", s.headline);
        f("source", s.source);
        f("date", s.date);
        f("url", s.url);
        f("summary", s.summary);
        f("category", s.category);
    }
};

struct VelmoTeamUpdate
{
    QString team{};
    std::optional<QString> emoji{};
    QString status{};

    bool operator==(const VelmoTeamUpdate &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("team", s.team);
        f("emoji", s.emoji);
        f("status", s.status);
    }
};

struct VelmoSports
{
    QList<VelmoTeamUpdate> nyTeams{};
    QStringList bigStories{};

    bool operator==(const VelmoSports &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("nyTeams", s.nyTeams);
        f("bigStories", s.bigStories);
    }
};

struct VelmoIMessageSummary
{
    qint64 count = 0;
    QStringList highlights{};
    QMap<QString, qint64> categories{};
    std::optional<qint64> pending{};
    std::optional<qint64> routed{};

    bool operator==(const VelmoIMessageSummary &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("count", s.count);
        f("highlights", s.highlights);
        f("categories", s.categories);
        f("pending", s.pending);
        f("routed", s.routed);
    }
};

struct VelmoStock
{
    QString ticker{};
    double price = 0.0;
    // 1.25 means up 1.25 %.
    double changePercent = 0.0;

    bool operator==(const VelmoStock &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ticker", s.ticker);
        f("price", s.price);
        f("changePercent", s.changePercent);
    }
};

struct VelmoBet
{
    QString sport{};
    QString game{};
    QString bet{};
    QString odds{};
    std::optional<QString> stake{};
    QString why{};

    bool operator==(const VelmoBet &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("sport", s.sport);
        f("game", s.game);
        f("bet", s.bet);
        f("odds", s.odds);
        f("stake", s.stake);
        f("why", s.why);
    }
};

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

size_t qHash(const VelmoWeather &weather, size_t seed = 0);
size_t qHash(const VelmoNewsItem &item, size_t seed = 0);
size_t qHash(const VelmoTeamUpdate &update, size_t seed = 0);
size_t qHash(const VelmoSports &sports, size_t seed = 0);
size_t qHash(const VelmoIMessageSummary &summary, size_t seed = 0);
size_t qHash(const VelmoStock &stock, size_t seed = 0);
size_t qHash(const VelmoBet &bet, size_t seed = 0);
size_t qHash(const VelmoContent &content, size_t seed = 0);

} // namespace velmo
