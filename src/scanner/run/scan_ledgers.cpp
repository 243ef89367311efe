#include "scanner/scanner_service.h"

#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "scanner/units/page_units.h"
#include "scanner/units/unit_selection.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

void ScannerService::captureLedgers(const QList<ThreadUnit> &units, const VelmoSettings &settings)
{
    if (!settings.premiumPreviewEnabled)
        return;
    const QStringList enabled = enabledLedgerNames({{u"delegation"_s, settings.chiefOfStaffEnabled},
                                                    {u"waiting-on"_s, settings.waitingOnEnabled},
                                                    {u"commitments"_s, settings.commitmentsEnabled}});
    const QList<ThreadUnit> sent = outboundUnits(units);
    QList<OutboundMessage> waitingOnSent;
    if (enabled.isEmpty()) {
        if (!sent.isEmpty()) {
            debugLog(u"Premium ledgers fenced (delegation, waiting-on, commitments): skipped outbound build + ingest "
                     u"for "_s
                     + QString::number(sent.size()) + u" outbound message(s)"_s);
        }
    } else {
        const QList<OutboundMessage> outbound = outboundMessages(sent);
        if (!outbound.isEmpty()) {
            if (settings.chiefOfStaffEnabled)
                Delegation::ingestOutbound(outbound);
            if (settings.waitingOnEnabled)
                waitingOnSent = outbound;
            // With tracking on, the AI capture takes the phrase capture's place.
            if (settings.commitmentsEnabled && !settings.commitmentTrackingEnabled)
                CommitmentLedger::ingestOutbound(outbound);
            debugLog(u"Premium ledgers ACTIVE ("_s + enabled.join(u", "_s) + u"): built outbound + ingested "_s
                     + QString::number(outbound.size()) + u" outbound message(s)"_s);
        }
    }

    if (settings.waitingOnEnabled) {
        WaitingOnLedger::Replies replies;
        for (const ThreadUnit &unit : units) {
            if (!unit.messages.isEmpty() && !unit.isOutbound())
                replies.append({unit.messages.constFirst().senderHandle, unit.lastMessage().date});
        }
        // The sent asks first, then the replies that may answer them.
        m_waitingOn.applyPage(waitingOnSent, replies);
    }
}

} // namespace velmo
