#pragma once

#include "feeds/weather_service.h"

#include <QAbstractButton>
#include <QString>

class QWidget;

namespace velmo {

// The pieces of the forecast panel.

// A day's row: a plain button over its whole width, enabled on today's row
// only, which also carries the chevron.
class ForecastDayRow : public QAbstractButton
{
    Q_OBJECT
public:
    ForecastDayRow(const WeatherService::DayForecast &day, bool today, bool expanded, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One hourly point: hour, symbol, temperature and rain chance, stacked.
QWidget *forecastHourCell(const WeatherService::HourForecast &hour, QWidget *parent);

// A small busy indicator beside text in a caption style.
QWidget *forecastLoadingRow(const QString &text, bool smaller, QWidget *parent);

// "72°", "-3°".
QString degreesText(qint64 degrees);
// "40%" for a chance of at least 1, else empty.
QString chanceText(std::optional<qint64> chance);

} // namespace velmo
