#include "foundation/debug_log.h"

#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <limits>

namespace velmo {

namespace {

qint64 floorDivision(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

QString DebugLogFormatter::format(const QDateTime &moment) const
{
    return QLocale::c().toString(moment, QStringLiteral("MM-dd HH:mm:ss"));
}

const DebugLogFormatter &makeDebugLogFormatter()
{
    static const DebugLogFormatter formatter;
    return formatter;
}

void debugLog(const QString &message)
{
    // Serialised, so the lines are kept in the order of their stamps.
    static QMutex appendMutex;

    const Clock &clock = Clock::current();
    const QDateTime now = clock.now();
    const QTimeZone zone = clock.timeZone();

    QMutexLocker locker(&appendMutex);
    // A scan logs thousands of lines, most within a second already stamped:
    // the stamp is formatted again only for a new second or zone.
    static qint64 stampedSecond = std::numeric_limits<qint64>::min();
    static QTimeZone stampedZone;
    static QString stamp;
    const qint64 second = floorDivision(now.toMSecsSinceEpoch(), 1000);
    if (second != stampedSecond || zone != stampedZone) {
        stamp = makeDebugLogFormatter().format(now.toTimeZone(zone));
        stampedSecond = second;
        stampedZone = zone;
    }
    const QString line = QLatin1Char('[') + stamp + QStringLiteral("] ") + message;

    // Appended, not written whole: other processes (a later launch handing
    // a link over, a batch job, an intent) log to the same list.
    DefaultsStore::standard().append(QLatin1String(debugLogKey), line, debugLogCapacity);
}

QStringList debugLogLines()
{
    return DefaultsStore::textsOf(DefaultsStore::standard().value(QLatin1String(debugLogKey)));
}

void clearDebugLog()
{
    DefaultsStore &store = DefaultsStore::standard();
    store.remove(QLatin1String(debugLogKey));
    // Written now, not with the next flush: the removal drops whatever the
    // file holds by then, and other processes' later lines should stay.
    store.synchronize();
}

} // namespace velmo
