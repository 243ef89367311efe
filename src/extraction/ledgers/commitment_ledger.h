#pragma once

#include "ai/cloud_provider_kit.h"
#include "ai/cloud_call.h"
#include "extraction/ledgers/commitment_candidate.h"
#include "extraction/outbound/outbound_message.h"
#include "mac/messages/contact_resolver.h"
#include "records/tasks/commitment.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velmo {

// The promises the user made in sent messages, kept in user defaults under
// "commitments.v1" (newest first, at most 300) and mirrored to the backend
// table commitments. Every change is one synchronous load, change and save;
// the asynchronous operations only await between such stretches, so a scan
// and a sync on the main thread never overwrite each other's changes.
class CommitmentLedger
{
public:
    static constexpr auto storageKey = "commitments.v1";

    // As stored, newest first; empty when nothing usable is stored.
    static QList<Commitment> loadAll();
    // Orders newest first, keeps the 300 newest and stores them.
    static void saveAll(QList<Commitment> commitments);

    // The phrase capture: one commitment per message whose guid the ledger
    // lacks and whose text holds a promise. Saves once, only when one was
    // added.
    static void ingestOutbound(const QList<OutboundMessage> &messages);
    // The same with each message's candidate read before: found.at(i) is
    // what CommitmentCandidate::detect() finds in messages.at(i).
    static void ingestOutbound(const QList<OutboundMessage> &messages,
                               const QList<std::optional<CommitmentCandidate>> &found);

    // Names recipients from Contacts: fills a missing recipient and replaces
    // the raw handle inside an entry's text. Whether anything changed.
    static QCoro::Task<bool> backfillRecipientNames(ContactResolver *resolver = nullptr);

    // Upserts the whole ledger when a backend service exists; it sends
    // nothing signed out or for an empty ledger.
    static QCoro::Task<> syncToBackend();

    // The AI capture: each entry new to the ledger whose text passes the
    // outbound gate is judged by the cloud model, one after another; an
    // accepted judgment is saved at once as a viaAI entry with evidence.
    // Nothing happens without a route.
    static QCoro::Task<> captureWithAI(QList<OutboundCaptureEntry> entries, CloudRoute route, QString userName,
                                       ContactResolver *resolver = nullptr, CloudCallOptions options = {});
};

} // namespace velmo
