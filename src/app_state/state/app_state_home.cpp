#include "app_state/state/app_state.h"

#include "diagnostics/demo_fixtures.h"

#include "app_state/rules/home_texts.h"
#include "app_state/logging_p.h"
#include "app_state/tasks/task_bucket.h"
#include "backend/supabase_service.h"
#include "feeds/weather_service.h"
#include "feeds/zip_location.h"
#include "foundation/text/capitalize_words.h"
#include "foundation/time/clock.h"
#include "foundation/time/day_greeting.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/mac_handoff.h"
#include "records/calendar/cal_event.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr qsizetype plateLines = 5;

} // namespace

QList<UITask> AppState::todayTaskRows() const
{
    // The home tab and the popover ask on every redraw: rows are tested
    // against one bound and built only for what may be kept.
    const QTimeZone zone = Clock::current().timeZone();
    const QDateTime endOfToday = TaskBucket::endOfToday();
    const QDate today = Clock::current().now().toTimeZone(zone).date();
    QList<UITask> rows;
    for (const VelmoTask &task : m_velmoTasks) {
        // No readable day means no due; a later day cannot be urgent.
        const std::optional<QDate> day = task.dueDate ? UITask::parseDay(*task.dueDate) : std::nullopt;
        if (!day || *day > today)
            continue;
        UITask row = UITask::fromVelmoTask(task, zone);
        if (row.due && *row.due <= endOfToday)
            rows.append(std::move(row));
    }
    for (const EventKitService::AppleReminder &reminder : m_appleReminders) {
        // A reminder's row keeps its due unchanged.
        if (reminder.due && *reminder.due <= endOfToday)
            rows.append(UITask::fromReminder(reminder, zone));
    }
    return rows;
}

int AppState::todayEventCount() const
{
    const Clock &clock = Clock::current();
    const QTimeZone zone = clock.timeZone();
    const QDate today = clock.now().toTimeZone(zone).date();
    const QDateTime startOfToday = today.startOfDay(zone);
    int count = 0;
    for (const VelmoEvent &event : m_velmoEvents) {
        // The month grid shows an undated event on today. A readable day
        // settles it at once; any other text goes through the grid's own
        // reading.
        if (!event.startDate) {
            ++count;
            continue;
        }
        const std::optional<QDate> day = UITask::parseDay(*event.startDate);
        if (day) {
            if (*day == today)
                ++count;
            continue;
        }
        if (CalEvent::fromVelmoEvent(event).day == startOfToday)
            ++count;
    }
    // Only the start counts: an event running on from yesterday does not.
    const qint64 from = startOfToday.toMSecsSinceEpoch();
    const qint64 to = today.addDays(1).startOfDay(zone).toMSecsSinceEpoch();
    for (const EventKitService::AppleCalendarEvent &event : m_appleEvents) {
        const qint64 start = event.start.toMSecsSinceEpoch();
        if (start >= from && start < to)
            ++count;
    }
    return count;
}

QCoro::Task<> AppState::refreshHomeWeather()
{
    const QPointer<AppState> self(this);
    // Offline the fixture digest has the only word on the weather.
    if (m_supabase->holdsOfflineSession()) {
        setHomeWeather(m_currentVelmo && m_currentVelmo->weather ? m_currentVelmo->weather
                                                                 : demoDigestContent().weather);
        co_return;
    }
    const VelmoSettings settings = VelmoSettings::load();
    const QString zip = m_supabase->userMetadataString(u"zip_code"_s).value_or(QString());
    const std::optional<ZipLocation::Resolved> place = co_await ZipLocation::resolve(zip);
    if (!self)
        co_return;
    setWeatherLat(place ? place->lat : settings.weatherLatitude);
    setWeatherLon(place ? place->lon : settings.weatherLongitude);

    // The digest's weather is the day's word on it.
    if (m_currentVelmo && m_currentVelmo->weather) {
        setHomeWeather(m_currentVelmo->weather);
        co_return;
    }
    const QString placeName = place ? place->city + u", "_s + place->state : settings.weatherLocationName;
    const std::optional<VelmoWeather> weather =
        co_await WeatherService::fetchCurrent(m_weatherLat, m_weatherLon, placeName, false);
    if (self)
        setHomeWeather(weather);
}

void AppState::saveWidgetSnapshot()
{
    const QDateTime now = Clock::current().now();
    WidgetSnapshot snapshot;
    snapshot.greeting = greetingForHour(now.toTimeZone(Clock::current().timeZone()).time().hour());
    const QString name = userDisplayName();
    if (!name.isEmpty())
        snapshot.greeting += u", "_s + name;

    const std::optional<VelmoWeather> weather =
        m_currentVelmo && m_currentVelmo->weather ? m_currentVelmo->weather : m_homeWeather;
    if (weather) {
        snapshot.weatherLine = weather->location + u" · "_s + weather->summary;
        snapshot.weatherSymbol = snapshotWeatherSymbol(weather->summary);
        if (weather->currentF)
            snapshot.temperature = QString::number(*weather->currentF) + u"°"_s;
    } else {
        snapshot.weatherSymbol = snapshotWeatherSymbol(std::nullopt);
    }
    snapshot.reviewCount = m_pendingCount;
    if (m_currentVelmo) {
        snapshot.plate = m_currentVelmo->onYourPlate.first(std::min(plateLines, m_currentVelmo->onYourPlate.size()));
        snapshot.velmoSummary = m_currentVelmo->greeting.value_or(QString());
    }
    snapshot.updatedAt = now;

    if (!MacHandoff::writeSnapshot(snapshot)) {
        debugLog(u"⚠️ velmo_snapshot_save_failed"_s);
        setAuthMessage(u"Couldn't save the velmo snapshot — “What's my Velmo?” may be out of date."_s);
    }
    // There are no widget timelines to reload here: the widgets and intents
    // read the file when they run.
    qCDebug(lcAppState) << "widget snapshot saved; widgets reload from the file";
}

} // namespace velmo
