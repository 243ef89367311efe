/*
 * Runs the daily digest action at most once per day, keyed by the day string that
 * digestDayKeyFormatter gives for the clock's current time. The last run day is kept in the
 * standard defaults store, so it survives restarts and markRanToday shares it with check. start
 * checks once and then arms a clock timer whose timeout calls check again. check returns early
 * when today is already recorded or the configured time has not come. Otherwise it records the day
 * before launching the action as a detached coroutine.
 */
#include "digest/velmo_scheduler.h"

#include "digest/digest_date_formatters.h"
#include "digest/logging_p.h"
#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/calendar/calendar_store.h"
#include "platform/defaults_store.h"

#include <QPointer>

namespace velmo {

namespace {

// An empty result never equals a formatted day key, so a missing value lets check go on to the
// time test.
QString lastRunDate()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = QLatin1String(VelmoScheduler::lastRunDateKey);
    // Anything but text counts as another day.
    if (defaults.kind(key) != DefaultsStore::Kind::Text)
        return {};
    return defaults.value(key).toString();
}

// Overwrites the single stored key; both check and markRanToday write through here.
void storeRunDate(const QString &day)
{
    DefaultsStore::standard().setValue(QLatin1String(VelmoScheduler::lastRunDateKey), day);
}

} // namespace

VelmoScheduler::VelmoScheduler(FireAction onFire, QObject *parent)
    : QObject(parent)
    , m_onFire(std::move(onFire))
{
}

VelmoScheduler::~VelmoScheduler() = default;

void VelmoScheduler::start()
{
    // Checking before arming the timer lets a start after the configured time fire at once instead
    // of waiting a full interval.
    check();
    // A second start only checks again; it never creates a second timer.
    if (m_timer)
        return;
    m_timer = Clock::current().createTimer(this);
    // The QPointer guard makes a timeout that arrives after the scheduler is destroyed do nothing.
    connect(m_timer, &ClockTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->check();
    });
    m_timer->start(checkInterval, true);
}

void VelmoScheduler::check()
{
    const VelmoSettings settings = VelmoSettings::load();
    const Clock &clock = Clock::current();
    const QDateTime now = clock.now();
    const QTimeZone zone = clock.timeZone();
    const QString today = digestDayKeyFormatter().string(now);
    if (lastRunDate() == today)
        return;

    // The target is today's date in the clock's zone at velmoHour:velmoMinute. For example, with
    // 7:30 set, a check at 07:25 returns and one at 07:32 fires.
    const std::optional<QDateTime> target =
        wallClockInstant(now.toTimeZone(zone).date(),
                         QTime(int(settings.velmoHour), int(settings.velmoMinute), 0), zone);
    if (!target) {
        qCWarning(lcDigest) << "no digest time for" << settings.velmoHour << settings.velmoMinute;
        return;
    }
    if (now < *target)
        return;

    // The day is stored even when there is no action, so later checks that day return at the day
    // test.
    storeRunDate(today);
    if (!m_onFire)
        return;
    // The frame keeps its own copy of the action, so the run finishes even
    // if the scheduler goes first.
    [](FireAction action) -> QCoro::Task<> {
        try {
            co_await action();
        } catch (const std::exception &error) {
            qCWarning(lcDigest) << "scheduled digest failed:" << error.what();
        }
    }(m_onFire);
}

void VelmoScheduler::markRanToday()
{
    storeRunDate(digestDayKeyFormatter().string(Clock::current().now()));
}

} // namespace velmo
