#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace velmo {

// The forecast service's replies as the weather service reads them. Every
// key must be present with its type unless marked optional (then missing or
// null reads as absent); a reply that breaks this does not decode at all.

struct ForecastReply
{
    struct Current
    {
        double temperature = 0;
        qint64 weatherCode = 0;
        std::optional<qint64> isDay;
    };
    struct Daily
    {
        std::optional<QStringList> time;
        QList<double> temperatureMax;
        QList<double> temperatureMin;
        QList<std::optional<qint64>> precipitationMax; // elements may be null
        QList<qint64> weatherCode;
    };

    std::optional<Current> current;
    Daily daily;

    static std::optional<ForecastReply> decode(const QByteArray &body);
};

struct HourlyReply
{
    QStringList time;
    QList<double> temperature;
    QList<qint64> weatherCode;
    QList<std::optional<qint64>> precipitation; // elements may be null
    std::optional<QList<qint64>> isDay;

    static std::optional<HourlyReply> decode(const QByteArray &body);
};

} // namespace velmo
