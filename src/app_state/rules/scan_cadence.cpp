/*
 * Works out the scan timer's interval from the settings and decides, once per slot, whether a
 * thrice-cadence scan is due. It also measures the manual-scan and link-generation cooldowns from
 * dates kept in the standard defaults. The slot marker lives in those defaults as well, so a slot
 * spent before a relaunch stays spent.
 */
#include "app_state/rules/scan_cadence.h"

#include "app_state/state/stored_date_p.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace velmo {

int scanCadenceMinutes(ScanCadence cadence)
{
    if (VelmoSettings::load().awayModeEnabled) {
        const qint64 minutes = integerDefault(QLatin1String(awayCadenceMinutesKey), 0);
        // Zero, a negative number, or anything that reads as the default 0 falls back to 4
        // minutes.
        if (minutes < 1)
            return awayCadenceFallbackMinutes;
        // Clamps a very large stored value so that the narrowing cast to int cannot wrap.
        return int(std::min<qint64>(minutes, std::numeric_limits<int>::max()));
    }
    switch (cadence) {
    case ScanCadence::every15Min:
        return 15;
    case ScanCadence::hourly:
        return 60;
    case ScanCadence::thrice:
        return 5;
    }
    // Reached only for a cadence value outside the three cases.
    return 15;
}

bool thriceSlotDue(const QDateTime &now)
{
    const QDateTime local = now.toTimeZone(Clock::current().timeZone());
    // Minutes since local midnight; for example, 13:30 gives 810. With no slot at this minute,
    // nothing is due and nothing is written.
    const std::optional<int> slot = thriceSlotIndex(local.time().hour() * 60 + local.time().minute());
    if (!slot)
        return false;

    // The C locale keeps the digits ASCII whatever the user's locale is, so markers compare equal
    // across runs. Pairing the date with the slot lets the same slot fire again the next day.
    const QString marker = QLocale::c().toString(local.date(), u"yyyy-MM-dd"_s) + u'#' + QString::number(*slot);
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = QLatin1String(thriceLastSlotKey);
    // A stored marker of another kind or another day does not block. Only the identical marker
    // means this slot already scanned.
    if (defaults.kind(key) == DefaultsStore::Kind::Text && defaults.value(key).toString() == marker)
        return false;
    // Written before answering true, so a second check in the same slot answers false.
    defaults.setValue(key, marker);
    return true;
}

std::optional<QDateTime> lastManualScanDate()
{
    return storedDate(QLatin1String(manualScanLastAtKey));
}

namespace {

double cooldownRemainingSeconds(const std::optional<QDateTime> &last, int cooldown, const QDateTime &now)
{
    if (!last)
        return 0;
    // For example, a last date 300 s before now with a 900 s cooldown leaves 600. One 1000 s
    // before leaves 0 through the max.
    const double elapsed = double(last->msecsTo(now)) / 1000.0;
    return std::max(0.0, cooldown - elapsed);
}

} // namespace

double manualScanCooldownRemainingSeconds(const QDateTime &now)
{
    return cooldownRemainingSeconds(lastManualScanDate(), manualScanCooldownSeconds, now);
}

double linkGenerationCooldownRemainingSeconds(const QDateTime &now)
{
    return cooldownRemainingSeconds(storedDate(QLatin1String(linkGenerationLastAtKey)), linkGenerationCooldownSeconds,
                                    now);
}

QString manualScanCooldownRemaining(const QDateTime &now)
{
    return cooldownText(manualScanCooldownRemainingSeconds(now));
}

QString cooldownText(double remaining)
{
    // Rounds up: 59.2 s becomes 60 and shows "1m 0s", and 0.4 s shows "1s". Only an exact 0 gives
    // "0s".
    const qint64 seconds = qint64(std::ceil(remaining));
    if (seconds < 60)
        return QString::number(seconds) + u's';
    return QString::number(seconds / 60) + u"m "_s + QString::number(seconds % 60) + u's';
}

} // namespace velmo
