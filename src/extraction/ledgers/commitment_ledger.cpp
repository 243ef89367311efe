/*
 * Keeps the phrase-detected commitment ledger in the shared ledger store, fills recipient names
 * from Contacts and pushes the ledger to the backend. Both ingestOutbound overloads feed ingest,
 * which loads once, skips guids already stored, appends each candidate and saves at most once.
 * backfillRecipientNames awaits the name lookup before it reloads and changes the ledger, so the
 * change itself stays one synchronous stretch.
 */
#include "extraction/ledgers/commitment_ledger.h"

#include "backend/supabase_service.h"
#include "extraction/ledgers/commitment_candidate.h"
#include "extraction/ledgers/contact_names.h"
#include "extraction/ledgers/ledger_store_p.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString key()
{
    // The key is built from storageKey on each call.
    return QString::fromLatin1(CommitmentLedger::storageKey);
}

QSet<QString> sourceGUIDs(const QList<Commitment> &ledger)
{
    QSet<QString> guids;
    for (const Commitment &entry : ledger)
        guids.insert(entry.sourceGUID);
    return guids;
}

} // namespace

QList<Commitment> CommitmentLedger::loadAll()
{
    return ledger_store::load<Commitment>(key());
}

void CommitmentLedger::saveAll(QList<Commitment> commitments)
{
    ledger_store::save(key(), std::move(commitments));
}

namespace {

// Adds what candidateOf(i) finds in each message whose guid the ledger lacks.
template<typename Detect>
void ingest(const QList<OutboundMessage> &messages, Detect candidateOf)
{
    // An empty batch returns before storage is read.
    if (messages.isEmpty())
        return;
    QList<Commitment> ledger = CommitmentLedger::loadAll();
    const QSet<QString> known = sourceGUIDs(ledger);
    bool added = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OutboundMessage &message = messages.at(i);
        if (known.contains(message.guid))
            continue;
        std::optional<CommitmentCandidate> candidate = candidateOf(i);
        if (!candidate)
            continue;
        Commitment entry;
        entry.id = QUuid::createUuid();
        entry.sourceGUID = message.guid;
        entry.text = candidate->text;
        entry.dueDate = candidate->due;
        entry.recipient = candidate->recipient;
        entry.recipientHandle = message.recipientHandle;
        // viaAI false marks a phrase capture, as opposed to entries written by captureWithAI.
        entry.viaAI = false;
        entry.createdAt = message.date;
        ledger.append(std::move(entry));
        added = true;
    }
    // With nothing new, the stored value is left untouched, with no re-sort and no rewrite.
    if (added)
        CommitmentLedger::saveAll(std::move(ledger));
}

} // namespace

void CommitmentLedger::ingestOutbound(const QList<OutboundMessage> &messages)
{
    ingest(messages, [&messages](qsizetype i) {
        return CommitmentCandidate::detect(messages.at(i).text, messages.at(i).date);
    });
}

void CommitmentLedger::ingestOutbound(const QList<OutboundMessage> &messages,
                                      const QList<std::optional<CommitmentCandidate>> &found)
{
    // The two lists are index-aligned; this is checked only where Q_ASSERT is active.
    Q_ASSERT(found.size() == messages.size());
    ingest(messages, [&found](qsizetype i) { return found.at(i); });
}

QCoro::Task<bool> CommitmentLedger::backfillRecipientNames(ContactResolver *resolver)
{
    QStringList handles;
    // Handles may repeat here; contactNamesByPhoneKey collects them into a set before its lookup.
    for (const Commitment &entry : loadAll()) {
        if (entry.recipientHandle)
            handles.append(*entry.recipientHandle);
    }
    auto resolving = contactNamesByPhoneKey(handles, resolver);
    const QHash<QString, QString> names = co_await resolving;

    // Read again: the ledger may have changed while the names were looked up.
    QList<Commitment> ledger = loadAll();
    // Empty names, or an empty ledger, return false without saving.
    if (names.isEmpty() || ledger.isEmpty())
        co_return false;
    bool changed = false;
    for (Commitment &entry : ledger) {
        if (!entry.recipientHandle)
            continue;
        const auto name = names.constFind(normalizePhoneNumber(*entry.recipientHandle));
        if (name == names.cend())
            continue;
        // An existing non-empty recipient is kept, never replaced by the Contacts name.
        if (!entry.recipient || entry.recipient->isEmpty()) {
            entry.recipient = *name;
            changed = true;
        }
        // The empty-handle check matters because an empty string is contained in every text, and
        // replacing it would insert the name between characters. A text such as "Send it to
        // <handle>" becomes "Send it to" followed by the contact's name.
        if (!entry.recipientHandle->isEmpty() && entry.text.contains(*entry.recipientHandle)) {
            entry.text.replace(*entry.recipientHandle, *name);
            changed = true;
        }
    }
    if (changed)
        saveAll(std::move(ledger));
    co_return changed;
}

QCoro::Task<> CommitmentLedger::syncToBackend()
{
    SupabaseService *service = SupabaseService::current();
    // Without a service, nothing is sent and the ledger is not read.
    if (!service)
        co_return;
    // The whole ledger is upserted each time, not only the changed entries.
    auto upsert = service->upsertCommitments(loadAll());
    co_await upsert;
}

} // namespace velmo
