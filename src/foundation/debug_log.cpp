#include "foundation/debug_log.h"

#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace velmo {

namespace {

QStringList storedLines(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList lines;
    const QVariantList items = value.toList();
    lines.reserve(items.size());
    for (const QVariant &item : items) {
        if (item.typeId() != QMetaType::QString)
            return {};
        lines.append(item.toString());
    }
    return lines;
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
    // Appends are a read and a write of the whole list; serialising them keeps
    // overlapping calls from dropping each other's lines.
    static QMutex appendMutex;

    const Clock &clock = Clock::current();
    const QString line = QLatin1Char('[') + makeDebugLogFormatter().format(clock.localNow()) + QStringLiteral("] ")
        + message;

    QMutexLocker locker(&appendMutex);
    DefaultsStore &defaults = DefaultsStore::standard();
    const QStringList stored = storedLines(defaults.value(QLatin1String(debugLogKey)));
    // The store shares the stored list, so the next one is built beside it
    // in one allocation rather than copied, shifted and grown.
    const qsizetype kept = std::min<qsizetype>(stored.size(), debugLogCapacity - 1);
    QStringList lines;
    lines.reserve(kept + 1);
    lines.append(stored.cend() - kept, stored.cend());
    lines.append(line);
    defaults.setValue(QLatin1String(debugLogKey), lines);
}

QStringList debugLogLines()
{
    return storedLines(DefaultsStore::standard().value(QLatin1String(debugLogKey)));
}

} // namespace velmo
