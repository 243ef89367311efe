/*
 * Builds the lines a finished scan shows about its resources: the memory figure after the scan,
 * and the notice when today's cloud spending hits the dollar cap or the token backstop.
 */
#include "app_state/rules/scan_notices.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo {

QString memoryAfterScanLine(qint64 footprintBytes)
{
    const double megabytes = double(footprintBytes) / 1048576.0;
    // llround picks the whole number shown, but the suffix tests the exact figure. So 100.4 MB
    // shows as "100 MB" with the suffix, while exactly 104,857,600 bytes gets none.
    return u"Memory after scan: "_s + QString::number(qint64(std::llround(megabytes))) + u" MB"_s
        + (megabytes > memoryTargetMB ? u" (over 100MB target)"_s : QString());
}

QString timeZoneLabel(const QTimeZone &zone, const QDateTime &now)
{
    const QString abbreviation = zone.abbreviation(now);
    return abbreviation.isEmpty() ? QString::fromUtf8(zone.id()) : abbreviation;
}

std::optional<QString> dailyBudgetNotice(double todayCost, double capUSD, bool budgetFallback,
                                         qint64 effectiveTokens, const QString &zoneLabel)
{
    // The cap is checked first, so when both limits are hit only the dollar notice shows.
    if (todayCost >= capUSD) {
        return u"Daily cloud budget (~$"_s + QString::number(capUSD, 'f', 2) + u") reached — "_s
            + u"using the keyword rules until midnight "_s + zoneLabel + u"."_s;
    }
    if (budgetFallback) {
        const QLocale locale;
        return u"Daily AI token limit reached ("_s + locale.toString(effectiveTokens) + u"/"_s
            + locale.toString(dailyTokenBackstop) + u") — Velmo is still scanning, but filtering by the keyword "_s
            + u"rules until midnight "_s + zoneLabel + u". Nothing is being missed."_s;
    }
    return std::nullopt;
}

} // namespace velmo
