#pragma once

#include "extraction/ledgers/delegation.h"
#include "records/tasks/commitment.h"
#include "records/tasks/waiting_on.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// One line of the weekly recap.
struct RecapItem
{
    QString text;
    std::optional<QString> who;
    // "delegation", "waiting" or "commitment".
    QString kind;

    bool operator==(const RecapItem &) const = default;
};

// The seven days before a moment over the three ledgers: how much was caught
// and closed, what slipped and what was kept.
struct WeeklyRecap
{
    static constexpr qint64 windowSeconds = 604800;
    // Kept lines the prompt lists at most.
    static constexpr qsizetype promptKeptLimit = 12;

    QDateTime since;
    qint64 caught = 0;
    qint64 closed = 0;
    QList<RecapItem> slipped;
    QList<RecapItem> kept;

    bool operator==(const WeeklyRecap &) const = default;

    // No count and nothing slipped.
    bool isEmpty() const { return caught == 0 && closed == 0 && slipped.isEmpty(); }

    // The window is [now - 7 days, now], both ends in. Open delegations and
    // waiting-ons slip once stalled, open commitments once past due; each
    // list runs delegations, waiting-ons, commitments, in stored order.
    static WeeklyRecap build(const QList<Delegation> &delegations, const QList<WaitingOn> &waitingOns,
                             const QList<Commitment> &commitments, const QDateTime &now);

    // The recap as the narrative's user prompt: the counts, every slipped
    // item, and the first twelve kept ones.
    static QString promptText(const WeeklyRecap &recap);
};

size_t qHash(const RecapItem &item, size_t seed = 0);
size_t qHash(const WeeklyRecap &recap, size_t seed = 0);

} // namespace velmo
