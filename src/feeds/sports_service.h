#pragma once

#include "records/digest/velmo_team_update.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// One status line per followed team from the NBA, MLB and NFL scoreboards.
// Stateless; every failure leaves a league or a team out, nothing is logged.
// Call from the main thread.
class SportsService
{
public:
    // One update per entry of teams that a scoreboard shows, in that order; a
    // blank name matches nothing.
    static QCoro::Task<QList<VelmoTeamUpdate>> fetchTeamUpdates(QStringList teams);

    // Lower-cased with city abbreviations spelled out ("NY Giants" gives
    // "new york giants").
    static QString normalizeTeamName(const QString &name);
    // 3 when the display name holds every city word, else 2 for a New York
    // team, else 1.
    static int matchScore(const QString &displayName, const QStringList &cityWords);
    // "W 112–105 vs Celtics (Final)", "3–1 vs Mets — Top 5th" or
    // "vs Bills — Sun 1:00 PM".
    static QString statusLine(const std::optional<QString> &score, const QString &opponent,
                              const std::optional<QString> &opponentScore, const std::optional<QString> &detail,
                              std::optional<bool> completed);
};

} // namespace velmo
