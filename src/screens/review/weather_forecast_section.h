#pragma once

#include "feeds/weather_service.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace velmo {

// The home screen's multi-day forecast: one row per day of a 7-day forecast
// for one coordinate; today's row opens a scrolling strip of hourly points.
// The days load each time the panel is shown (a result that arrives after
// it was hidden is dropped), the hours at the first opening of today's row.
// Its data lives only here: nothing is stored or shared.
class WeatherForecastSection : public QWidget
{
    Q_OBJECT
public:
    WeatherForecastSection(double latitude, double longitude, QWidget *parent = nullptr);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    const QList<WeatherService::DayForecast> &days() const { return m_days; }
    bool isLoading() const { return m_loading; }
    bool isTodayExpanded() const { return m_todayExpanded; }
    const QList<WeatherService::HourForecast> &hours() const { return m_hours; }
    bool isLoadingHours() const { return m_loadingHours; }

    // The symbol of a weather code; only clear skies and the partly cloudy
    // fall-back have night forms.
    static QString symbolName(qint64 code, bool night);
    // "Today", else the English weekday, in the clock's time zone.
    static QString dayLabel(const QDateTime &date);
    // "Now" within the present clock hour, else "3pm", "12am".
    static QString hourLabel(const QDateTime &time);
    // Whether date falls on the clock's current day.
    static bool isToday(const QDateTime &date);

    // Opens or closes today's hourly strip; nothing for another day.
    void toggleToday(const WeatherService::DayForecast &day);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void loadDays();
    void loadHours();
    void rebuild();
    QWidget *hourlyStrip(QWidget *parent);
    QWidget *attribution(QWidget *parent);

    const double m_latitude;
    const double m_longitude;
    QList<WeatherService::DayForecast> m_days;
    bool m_loading = true;
    bool m_todayExpanded = false;
    QList<WeatherService::HourForecast> m_hours;
    bool m_loadingHours = false;

    // Bumped when the panel is hidden, so a day load started before is
    // dropped.
    int m_showing = 0;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

} // namespace velmo
