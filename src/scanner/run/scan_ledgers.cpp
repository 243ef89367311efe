/*
 * Feeds one page's units into whichever premium ledgers the settings switch on, and does nothing
 * at all without premium preview. Outbound messages go to delegation, to the phrase-based
 * commitment capture and to the waiting-on asks. Inbound units become replies for this scan's copy
 * of the waiting-on ledger.
 */
#include "scanner/scanner_service.h"

#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "scanner/units/unit_selection.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

void ScannerService::captureLedgers(const QList<ThreadUnit> &units, const SentReadings &sent,
                                    const VelmoSettings &settings)
{
    if (!settings.premiumPreviewEnabled)
        return;
    const QStringList enabled = enabledLedgerNames({{u"delegation"_s, settings.chiefOfStaffEnabled},
                                                    {u"waiting-on"_s, settings.waitingOnEnabled},
                                                    {u"commitments"_s, settings.commitmentsEnabled}});
    bool waitingOnSent = false;
    // With every ledger off, outbound messages are only counted in a log line, and only when there
    // were some.
    if (enabled.isEmpty()) {
        if (sent.units > 0) {
            debugLog(u"Premium ledgers fenced (delegation, waiting-on, commitments): skipped outbound build + ingest "
                     u"for "_s
                     + QString::number(sent.units) + u" outbound message(s)"_s);
        }
    } else if (!sent.messages.isEmpty()) {
        if (settings.chiefOfStaffEnabled)
            Delegation::ingestOutbound(sent.messages, sent.delegations);
        // Sent asks reach the waiting-on ledger only when this page had outbound messages and that
        // ledger is on.
        waitingOnSent = settings.waitingOnEnabled;
        // With tracking on, the AI capture takes the phrase capture's place.
        if (settings.commitmentsEnabled && !settings.commitmentTrackingEnabled)
            CommitmentLedger::ingestOutbound(sent.messages, sent.commitments);
        debugLog(u"Premium ledgers ACTIVE ("_s + enabled.join(u", "_s) + u"): built outbound + ingested "_s
                 + QString::number(sent.messages.size()) + u" outbound message(s)"_s);
    }

    if (settings.waitingOnEnabled) {
        WaitingOnLedger::Replies replies;
        // Each inbound unit that has messages gives one reply: the first message's sender handle
        // with the last message's date. When this page sent no asks, the replies still go in,
        // against empty sent lists.
        for (const ThreadUnit &unit : units) {
            if (!unit.messages.isEmpty() && !unit.isOutbound())
                replies.append({unit.messages.constFirst().senderHandle, unit.lastMessage().date});
        }
        // The sent asks first, then the replies that may answer them.
        if (waitingOnSent)
            m_waitingOn.applyPage(sent.messages, sent.asks, replies);
        else
            m_waitingOn.applyPage({}, {}, replies);
    }
}

} // namespace velmo
