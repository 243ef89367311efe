/*
 * Holds the process-wide set of scan-timer owners and builds the warning logged when more than one
 * timer may be firing, in this process or in others. The warning splits the cadence across all
 * live timers to show the effective scan interval.
 */
#include "scanner/run/scan_timer_owners.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

ScanTimerOwners &ScanTimerOwners::shared()
{
    // A function-local static, created on first call and one per process.
    static ScanTimerOwners owners;
    return owners;
}

std::optional<QString> secondScanTimerWarning(int cadenceMinutes, const QList<qint32> &otherPids,
                                              const ScanTimerOwners &owners)
{
    const qsizetype ownerCount = owners.count();
    // A single owner here and no other process is the normal case, so there is no warning.
    if (ownerCount < 2 && otherPids.isEmpty())
        return std::nullopt;
    const qsizetype total = ownerCount + otherPids.size();
    // The cadence divided by the live timers; 15 minutes over 2 timers gives "7.5". The max with 1
    // only guards the division.
    const QString interval = QString::asprintf("%.1f", double(cadenceMinutes) / double(std::max<qsizetype>(total, 1)));
    QStringList lines{
        u"⚠️ SECOND SCAN TIMER ARMED — "_s + QString::number(total) + u" live timers on a "_s
            + QString::number(cadenceMinutes) + u"-minute cadence means a scan every ~"_s + interval + u" min and ~"_s
            + QString::number(total) + u"x the intended cloud spend."_s,
        u"pid "_s + QString::number(QCoreApplication::applicationPid()) + u" holds "_s + QString::number(ownerCount)
            + u" timer owner(s)."_s,
    };
    // Other processes' ids are listed only when there are some.
    if (!otherPids.isEmpty()) {
        QStringList pids;
        for (qint32 pid : otherPids)
            pids.append(QString::number(pid));
        lines.append(u"Other Velmo process(es): "_s + pids.join(u", "_s) + u"."_s);
    }
    lines.append(u"This is the 2026-08-31 doubling recurring — capture `pmset -g assertions`, `pgrep -lf Velmo.app`, "
                 u"and this log BEFORE restarting anything."_s);
    // Joined with spaces so the whole warning logs as one line.
    return lines.join(u' ');
}

} // namespace velmo
