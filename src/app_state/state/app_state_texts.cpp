#include "app_state/state/app_state.h"

#include "foundation/time/clock.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

std::optional<QString> AppState::lastScanStatusLine() const
{
    if (!m_lastScanAt)
        return std::nullopt;
    const QDateTime local = m_lastScanAt->toTimeZone(Clock::current().timeZone());
    QStringList parts{u"Last scan "_s + QLocale::c().toString(local, u"h:mm AP"_s)};
    if (m_lastScanFound)
        parts.append(QString::number(*m_lastScanFound) + u" actionable"_s);
    if (m_lastScanReviewed)
        parts.append(QString::number(*m_lastScanReviewed) + u" reviewed"_s);
    return parts.join(u" · "_s);
}

std::optional<VelmoContent> AppState::homeHighlights() const
{
    if (!m_currentVelmo || !m_currentVelmo->imessageSummary)
        return m_currentVelmo;

    QList<PendingItem> ranked = m_pendingItems;
    std::stable_sort(ranked.begin(), ranked.end(), [](const PendingItem &a, const PendingItem &b) {
        return a.confidenceScore.value_or(0) > b.confidenceScore.value_or(0);
    });
    QStringList highlights;
    for (const PendingItem &item : ranked.first(std::min<qsizetype>(3, ranked.size()))) {
        if (item.suggestedTitle && !item.suggestedTitle->isEmpty())
            highlights.append(*item.suggestedTitle);
        else if (item.editedContent)
            highlights.append(*item.editedContent);
        else if (item.aiSummary)
            highlights.append(*item.aiSummary);
        else
            highlights.append(item.rawContent);
    }
    VelmoContent shown = *m_currentVelmo;
    shown.imessageSummary->highlights = highlights;
    return shown;
}

} // namespace velmo
