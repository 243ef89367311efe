#pragma once

#include "away/away_mode.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace velmo::AwayMode {

// The counters and settings of the moment that decide() weighs every
// candidate against. Durations are in seconds.
struct DecideInputs
{
    // Ledger keys of senders already answered in the current re-arm period.
    QSet<QString> ledger;
    qint64 sentToday = 0;
    qint64 sentRolling = 0;
    // Replies sent so far in the current away window.
    qint64 sentThisWindow = 0;
    qint64 dailyCap = 0;
    qint64 rollingCap = 0;
    // How recently before the sender's message the user must have written to
    // count as active in the thread.
    double activeWindow = 0;
    // Oldest age of a message that still gets a reply.
    double freshness = 0;
    // How long a new message waits, in case the user answers first.
    double holdBack = 0;
    // Labels the trace only.
    qint64 rollingDays = 0;
    QDateTime now;
    bool allowUnknownSenders = false;
    qint64 unknownSentToday = 0;
    bool allowGroupChats = false;
};

// One decision per candidate, oldest newestInbound first. Each candidate runs
// the gates in order until one objects; its trace has one entry per gate.
// Only sends use up the caps, the budget for senders who are not contacts and
// the ledger keys of this call, so the sender who waited longest is answered
// first when they run out. Times of day in the trace are rendered in
// Clock::current()'s time zone.
QList<Decision> decide(QList<Candidate> candidates, const DecideInputs &inputs);

// Whole minutes, truncated toward zero, and "m": 359 s gives "5m".
QString formatMinutes(double seconds);

} // namespace velmo::AwayMode
