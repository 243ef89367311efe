/*
 * Builds the tray popover's texts from the scan cadence, the last scan time and the pending count.
 * The notice function first compares the last scan's age with the cadence's stale limit, and only
 * then asks the sleep check it is handed.
 */
#include "shell/windows/menu_bar_texts.h"

#include "foundation/time/clock.h"
#include "platform/access_steps.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

qint64 staleScanSeconds(ScanCadence cadence)
{
    // A last scan older than this brings the notice; for every15Min, 2100 seconds is 35 minutes.
    switch (cadence) {
    case ScanCadence::every15Min:
        return 2100;
    case ScanCadence::hourly:
        return 7200;
    case ScanCadence::thrice:
        return 63000;
    }
    // Reached only by a value outside the three enumerators; it falls back to the shortest limit.
    return 2100;
}

QString menuBarStatusLine(const std::optional<QDateTime> &lastScanAt, qint64 pendingCount)
{
    const QString count = QString::number(pendingCount) + u" to review"_s;
    if (!lastScanAt)
        return u"No scan yet \u00b7 "_s + count;
    // Converts to the clock's time zone and formats with the C locale, so 09:05 gives "9:05 AM"
    // whatever the system language.
    const QString time = QLocale::c().toString(lastScanAt->toTimeZone(Clock::current().timeZone()).time(), u"h:mm AP"_s);
    return u"Last scan: "_s + time + u" \u00b7 "_s + count;
}

QString menuBarPlateLine(qint64 count)
{
    return u"On your plate today: "_s + QString::number(count) + (count == 1 ? u" item"_s : u" items"_s);
}

std::optional<QString> menuBarSleepNotice(ScanCadence cadence, const std::optional<QDateTime> &lastScanAt,
                                          const QDateTime &now,
                                          bool (*sleptRecently)(const std::optional<QDateTime> &, const QDateTime &))
{
    // A last scan in the future (a clock set back) counts as recent.
    if (lastScanAt && lastScanAt->secsTo(now) < staleScanSeconds(cadence))
        return std::nullopt;
    // Also reached with no last scan at all; sleptRecently then receives an empty optional.
    if (sleptRecently(lastScanAt, now)) {
        return u"Your computer was asleep, so Velmo wasn't scanning. It catches up on wake \u2014 nothing is "
               "lost. To keep scanning overnight, set your computer to never sleep in "_s
               + AccessSteps::powerSettings() + u"."_s;
    }
    return u"Velmo hasn't scanned recently. The usual causes are the computer being asleep, shut down, or Velmo "
           "not running \u2014 not a network problem."_s;
}

} // namespace velmo
