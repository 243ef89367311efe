/*
 * Shows a week of daily forecast rows for one coordinate and, under today's row only, a strip of
 * hourly forecasts that scrolls sideways. Days are fetched on each show that the program triggers,
 * and hours on the first expand that finds none loaded. Each fetch result and each toggle calls
 * rebuild, which throws away the whole content widget and builds a fresh one from m_loading,
 * m_days, m_todayExpanded and the hourly state. m_showing is a token that hideEvent bumps, so a
 * day fetch that finishes after the panel was hidden changes nothing.
 */
#include "screens/review/weather_forecast_section.h"

#include "feeds/feed_endpoints.h"
#include "foundation/time/clock.h"
#include "platform/desktop_opener.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/forecast_cells_p.h"

#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Passed to fetchDaily as the number of days and to fetchHourly as the number of hourly points.
constexpr int dayCount = 7;
constexpr int hourLimit = 18;

QLabel *notice(const QString &text, const QString &name, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, style);
    applyTone(label, TextTone::Secondary);
    return label;
}

// A child wrapped with margins of its own.
QWidget *padded(QWidget *child, QMargins margins, QWidget *parent)
{
    auto *frame = new QWidget(parent);
    auto *box = new QVBoxLayout(frame);
    box->setContentsMargins(margins);
    child->setParent(frame);
    box->addWidget(child);
    return frame;
}

} // namespace

WeatherForecastSection::WeatherForecastSection(double latitude, double longitude, QWidget *parent)
    : QWidget(parent)
    , m_latitude(latitude)
    , m_longitude(longitude)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(u"weatherForecastSection"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Codes not listed here get the partly cloudy symbol, which also has a night form.
QString WeatherForecastSection::symbolName(qint64 code, bool night)
{
    switch (code) {
    case 0: return night ? u"moon.stars.fill"_s : u"sun.max.fill"_s;
    case 3: return u"cloud.fill"_s;
    case 45: case 48: return u"cloud.fog.fill"_s;
    case 51: case 53: case 55: case 56: case 57: return u"cloud.drizzle.fill"_s;
    case 61: case 63: case 65: case 66: case 67: case 80: case 81: case 82: return u"cloud.rain.fill"_s;
    case 71: case 73: case 75: case 77: case 85: case 86: return u"cloud.snow.fill"_s;
    case 95: case 96: case 99: return u"cloud.bolt.rain.fill"_s;
    default: return night ? u"cloud.moon.fill"_s : u"cloud.sun.fill"_s;
    }
}

bool WeatherForecastSection::isToday(const QDateTime &date)
{
    const Clock &clock = Clock::current();
    // Both sides are read in the clock's zone, so a time late in the UTC day can already count as
    // the next local day.
    return date.toTimeZone(clock.timeZone()).date() == clock.localNow().date();
}

QString WeatherForecastSection::dayLabel(const QDateTime &date)
{
    if (isToday(date))
        return u"Today"_s;
    // The C locale gives English weekday names whatever the system locale is.
    return QLocale::c().toString(date.toTimeZone(Clock::current().timeZone()).date(), u"dddd"_s);
}

QString WeatherForecastSection::hourLabel(const QDateTime &time)
{
    const Clock &clock = Clock::current();
    const QDateTime local = time.toTimeZone(clock.timeZone());
    const QDateTime now = clock.localNow();
    // Matches on the local date and hour, so any minute within the current clock hour shows as
    // "Now".
    if (local.date() == now.date() && local.time().hour() == now.time().hour())
        return u"Now"_s;
    // The C locale renders "hap" as "3PM" or "12AM", and toLower makes that "3pm" or "12am".
    return QLocale::c().toString(local.time(), u"hap"_s).toLower();
}

void WeatherForecastSection::toggleToday(const WeatherService::DayForecast &day)
{
    if (!isToday(day.date))
        return;
    m_todayExpanded = !m_todayExpanded;
    // Hours are fetched only when none are held and none are in flight. An empty result therefore
    // leads to a fresh fetch the next time today's row is opened.
    if (m_todayExpanded && m_hours.isEmpty() && !m_loadingHours)
        loadHours();
    rebuild();
}

void WeatherForecastSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a window is restored.
    // Only shows the program triggers start a new day fetch.
    if (!event->spontaneous())
        loadDays();
}

void WeatherForecastSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        ++m_showing;
}

void WeatherForecastSection::loadDays()
{
    // The token is captured now; a hide before the result arrives bumps m_showing, and the stale
    // result is dropped.
    const int showing = m_showing;
    QCoro::connect(WeatherService::fetchDaily(m_latitude, m_longitude, dayCount), this,
                   [this, showing](QList<WeatherService::DayForecast> days) {
                       if (showing != m_showing)
                           return; // hidden since: this load was cancelled
                       m_days = std::move(days);
                       m_loading = false;
                       rebuild();
                   });
}

void WeatherForecastSection::loadHours()
{
    // The hourly fetch captures no token, so its result is applied even if the panel was hidden in
    // the meantime.
    m_loadingHours = true;
    QCoro::connect(WeatherService::fetchHourly(m_latitude, m_longitude, hourLimit), this,
                   [this](QList<WeatherService::HourForecast> hours) {
                       m_hours = std::move(hours);
                       m_loadingHours = false;
                       rebuild();
                   });
}

void WeatherForecastSection::rebuild()
{
    if (m_content) {
        m_content->hide();
        // The old content is hidden at once, but deletion waits for the event loop. A row inside
        // it may be the button whose clicked signal led here through toggleToday.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    if (m_loading) {
        QWidget *row = forecastLoadingRow(u"Loading forecast…"_s, false, m_content);
        row->setObjectName(u"forecastLoading"_s);
        stack->addWidget(padded(row, {0, 4, 0, 4}, m_content));
    } else if (!m_days.isEmpty()) {
        for (const WeatherService::DayForecast &day : std::as_const(m_days)) {
            const bool today = isToday(day.date);
            auto *row = new ForecastDayRow(day, today, m_todayExpanded, m_content);
            // day is captured by value, so the handler does not depend on m_days, which a later
            // load replaces.
            connect(row, &QAbstractButton::clicked, this, [this, day] { toggleToday(day); });
            stack->addWidget(row);
            if (today && m_todayExpanded)
                stack->addWidget(hourlyStrip(m_content));
        }
        stack->addWidget(attribution(m_content));
    } else {
        stack->addWidget(notice(u"Forecast unavailable right now."_s, u"forecastUnavailable"_s, TextStyle::Caption,
                                m_content));
    }
    m_column->addWidget(m_content, 0, Qt::AlignTop);
    // Shown now rather than when the layout gets round to it.
    m_content->show();
}

QWidget *WeatherForecastSection::hourlyStrip(QWidget *parent)
{
    if (m_loadingHours) {
        QWidget *row = forecastLoadingRow(u"Loading hourly…"_s, true, parent);
        row->setObjectName(u"hourlyLoading"_s);
        return padded(row, {8, 2, 0, 2}, parent);
    }
    if (m_hours.isEmpty()) {
        QLabel *label = notice(u"Hourly forecast unavailable."_s, u"hourlyUnavailable"_s, TextStyle::Caption2, parent);
        return padded(label, {8, 0, 0, 0}, parent);
    }
    // Created without a parent; setWidget below hands it to the scroller.
    auto *cells = new QWidget;
    auto *line = new QHBoxLayout(cells);
    line->setContentsMargins(8, 4, 0, 4);
    line->setSpacing(16);
    for (const WeatherService::HourForecast &hour : std::as_const(m_hours))
        line->addWidget(forecastHourCell(hour, cells), 0, Qt::AlignVCenter);

    auto *scroller = new QScrollArea(parent);
    scroller->setObjectName(u"hourlyStrip"_s);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setBackgroundRole(QPalette::Window);
    scroller->setWidget(cells);
    // The cells are sized first so that their size hint can fix the strip's height to a single row
    // of cells.
    cells->adjustSize();
    scroller->setFixedHeight(cells->sizeHint().height());
    return scroller;
}

QWidget *WeatherForecastSection::attribution(QWidget *parent)
{
    auto *link = new QPushButton(u"Powered by Open-Meteo"_s, parent);
    link->setObjectName(u"forecastAttribution"_s);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    applyTextStyle(link, TextStyle::Caption2);
    applyTone(link, TextTone::Secondary);
    connect(link, &QPushButton::clicked, this, [] {
        // The address comes from the current feed endpoints and is handed to the desktop opener.
        DesktopOpener::instance().openUrl(FeedEndpoints::current().forecastSite);
    });

    auto *frame = new QWidget(parent);
    auto *line = new QHBoxLayout(frame);
    line->setContentsMargins(0, 4, 0, 0);
    line->addWidget(link, 0, Qt::AlignHCenter);
    return frame;
}

} // namespace velmo
