#pragma once

#include "extraction/ledgers/commitment_candidate.h"
#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "extraction/outbound/outbound_message.h"
#include "scanner/units/thread_unit.h"

#include <QList>

#include <optional>

namespace velmo {

// A page's sent messages with what each ledger's detection finds in them,
// read on a worker so that the page's capture on the scan's thread only
// adds entries. Position i of each list is about messages.at(i).
struct SentReadings
{
    // The page's outbound units.
    qsizetype units = 0;
    QList<OutboundMessage> messages;
    QList<std::optional<Delegation::Detected>> delegations;
    QList<std::optional<WaitingOnLedger::Ask>> asks;
    QList<std::optional<CommitmentCandidate>> commitments;

    static SentReadings read(const QList<ThreadUnit> &units);
};

} // namespace velmo
