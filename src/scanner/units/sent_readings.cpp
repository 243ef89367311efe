/*
 * Collects a page's outbound units as messages and runs the delegation, ask and commitment
 * detectors on each message's text, so the three result lists stay index-aligned with messages.
 */
#include "scanner/units/sent_readings.h"

#include "scanner/units/page_units.h"
#include "scanner/units/unit_selection.h"

namespace velmo {

SentReadings SentReadings::read(const QList<ThreadUnit> &units)
{
    SentReadings read;
    const QList<ThreadUnit> sent = outboundUnits(units);
    // Counts outbound units before empty ones are skipped, so it can exceed messages.size().
    read.units = sent.size();
    read.messages = outboundMessages(sent);
    read.delegations.reserve(read.messages.size());
    read.asks.reserve(read.messages.size());
    read.commitments.reserve(read.messages.size());
    for (const OutboundMessage &message : std::as_const(read.messages)) {
        read.delegations.append(Delegation::detect(message.text));
        read.asks.append(WaitingOnLedger::detectAsk(message.text));
        read.commitments.append(CommitmentCandidate::detect(message.text, message.date));
    }
    return read;
}

} // namespace velmo
