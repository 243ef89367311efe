#include "mac/power/sleep_watcher.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"
#include "platform/power/power_service.h"

namespace velmo {

namespace {

std::optional<QDateTime> storedDate(const char *key)
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    const QString name = QString::fromLatin1(key);
    if (defaults.kind(name) != DefaultsStore::Kind::Date)
        return std::nullopt;
    return defaults.value(name).toDateTime();
}

} // namespace

void SleepWatcher::start()
{
    if (!PowerService::instance().observeSleep(&SleepWatcher::willSleep, &SleepWatcher::didWake))
        debugLog(QStringLiteral("⚠️ Sleep watcher: cannot observe sleep and wake here; sleep times are not "
                                "recorded."));
}

std::optional<QDateTime> SleepWatcher::lastSleptAt()
{
    return storedDate(lastSleptAtKey);
}

std::optional<QDateTime> SleepWatcher::lastWokeAt()
{
    return storedDate(lastWokeAtKey);
}

void SleepWatcher::willSleep()
{
    DefaultsStore::standard().setValue(QString::fromLatin1(lastSleptAtKey), Clock::current().now());
    debugLog(QStringLiteral("Mac going to sleep — scanning pauses until it wakes."));
}

void SleepWatcher::didWake()
{
    const QDateTime now = Clock::current().now();
    DefaultsStore::standard().setValue(QString::fromLatin1(lastWokeAtKey), now);
    if (const std::optional<QDateTime> slept = lastSleptAt()) {
        const qint64 minutes = slept->msecsTo(now) / 1000 / 60;
        debugLog(QStringLiteral("Mac woke") + QStringLiteral(" after ~") + QString::number(minutes)
                 + QStringLiteral(" min asleep") + QStringLiteral(" — scanning resumes."));
    } else {
        debugLog(QStringLiteral("Mac woke") + QStringLiteral(" — scanning resumes."));
    }
}

bool SleepWatcher::sleptRecently(const std::optional<QDateTime> &reference, const QDateTime &now)
{
    if (!reference)
        return false;
    const std::optional<QDateTime> slept = lastSleptAt();
    if (!slept || *slept <= *reference)
        return false;
    const std::optional<QDateTime> woke = lastWokeAt();
    if (!woke || *woke <= *slept)
        return true;
    return woke->msecsTo(now) < 900 * 1000;
}

} // namespace velmo
