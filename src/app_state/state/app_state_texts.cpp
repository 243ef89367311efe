/*
 * Builds the one-line summary of the last scan shown to the user, or none before any scan.
 */
#include "app_state/state/app_state.h"

#include "foundation/time/clock.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

std::optional<QString> AppState::lastScanStatusLine() const
{
    if (!m_lastScanAt)
        return std::nullopt;
    const QDateTime local = m_lastScanAt->toTimeZone(Clock::current().timeZone());
    // The time is formatted with the C locale in the clock's time zone, for example "Last scan
    // 3:05 PM", whatever the user's language. Each count is added only when stored, and the parts
    // are joined with a middle dot.
    QStringList parts{u"Last scan "_s + QLocale::c().toString(local, u"h:mm AP"_s)};
    if (m_lastScanFound)
        parts.append(QString::number(*m_lastScanFound) + u" actionable"_s);
    if (m_lastScanReviewed)
        parts.append(QString::number(*m_lastScanReviewed) + u" reviewed"_s);
    return parts.join(u" · "_s);
}

} // namespace velmo
