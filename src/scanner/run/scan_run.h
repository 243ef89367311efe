#pragma once

#include "backend/supabase_service.h"
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "backend/wire/send_request_row.h"
#include "extraction/judges/action_extractor.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/chat_database.h"
#include "records/review/pending_item_insert.h"
#include "scanner/units/judged_segment.h"
#include "scanner/settling/scan_dedup.h"
#include "scanner/run/scan_result.h"
#include "scanner/settling/sender_bar.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

class CloudBudget;
class ContactResolver;
class ManagedProxyState;
class SupabaseService;

// The state of one scan: what its start loads, what settling the batches
// reads and changes, and what the page loop leaves for the finishing stage,
// whatever ended the loop. The result's messagesRead, itemsInserted and
// itemsFiltered are the read, surfaced and filtered counts.
struct ScanRun
{
    ScanResult result;
    // The signed-in user at scan start; none makes the scan a dry run.
    std::optional<QUuid> userId;
    // The user's display name, as judges and summaries address the user.
    std::optional<QString> userName;
    // The scan's extractor: situation summaries use it.
    ActionExtractor extractor;
    // What people call the user in group chats.
    QStringList nicknames;
    // Titles of the user's existing reminders.
    QStringList reminderTitles;
    // Messages the user loved or liked; empty with the reaction boost off.
    QSet<QString> reactedGUIDs;
    // Each chat's details as first read in this scan: the verdicts of a busy
    // group chat would each read them again.
    QHash<QString, ChatDatabase::ChatInfo> chatInfos;
    SenderBars barsBySender;
    // Stored items first, then the ones this scan kept; merges edit them.
    QList<ScanDedup::SeenItem> knownItems;
    // Their titles as the duplicate check compares them, each worked out once.
    ScanDedup::SeenTitles seenTitles;
    // Asked for by the user rather than by the timer.
    bool manual = false;
    // "byok", "managed" or "on_device", chosen at scan start.
    QString providerMode;
    // At scan start the extractor had an own-key provider or a managed
    // configuration.
    bool cloudPath = false;
    // The extractor's own-key provider as chosen at scan start.
    std::optional<AIProvider> ownKeyProvider;
    // The extractor still has its managed configuration (the token backstop
    // removes it).
    bool managedConfigured = false;
    // Today's tokens had reached the backstop: triage only, no cloud judging.
    bool backstopHit = false;
    bool forceHeuristic = false;
    bool onDeviceModelAvailable = false;
    qint64 lookbackDays = 1;
    // When the Messages database proved readable.
    QDateTime startedAt;
    // Messages fetched from the database over all pages.
    qint64 fetchedCount = 0;
    // Units skipped as already processed, and their messages.
    qint64 skippedUnits = 0;
    qint64 skippedMessages = 0;
    // Messages of the units triage let through; none when triage did not
    // run.
    std::optional<qint64> triageCandidates;
    // The last row id saved as fully processed (the stored cursor at
    // start). A batch fell back to a degraded judge, so the cursor stayed at
    // heldCursor; tail is the highest row id reached since.
    bool cursorHeld = false;
    qint64 heldCursor = 0;
    qint64 tail = 0;
    qint64 aiJudgments = 0;
    qint64 heuristicJudgments = 0;
    // Both none when loading the sender bars failed.
    std::optional<qint64> senderBars;
    std::optional<qint64> senderBarSuppressed;


    // The batch being settled and written; startBatch empties it.
    // Counted from 1, of batchCount.
    int batchNumber = 0;
    int batchCount = 0;
    qint64 batchMessages = 0;
    // None only for a batch without messages.
    std::optional<qint64> batchMaxRowID;
    // Contact names of the batch's senders, by handle.
    QHash<QString, QString> contactNames;
    QList<PendingItemInsert> pendingInserts;
    QList<SupabaseService::AwayCandidateRow> awayCandidates;
    // One of the batch's verdicts came from a fallback judge.
    bool batchDegraded = false;

    bool dryRun() const { return !userId; }
    // Empties the batch state and takes the batch's message count and
    // highest row id from its units.
    void startBatch(int number, int count, const QList<UnitWithContext> &units);
};

// What a scan and its finishing stage reach outside the scanner. Empty hooks
// do nothing; the hooks never throw (the ledgers report their own failures).
struct ScanFinishServices
{
    // The hooks wired to the sent-message ledgers and the on-device model's
    // failure count, as the running program uses them.
    static ScanFinishServices standard();

    // Not owned; none writes no rows. Held weakly: the program may close
    // the service (at quit) while a scan waits.
    QPointer<SupabaseService> backend;
    // Not owned; none uses the shared instance.
    CloudBudget *budget = nullptr;
    ManagedProxyState *proxy = nullptr;
    std::function<QCoro::Task<>()> backfillRecipientNames;
    std::function<QCoro::Task<>()> syncCommitments;
    std::function<QCoro::Task<>()> syncWaitingOn;
    // On-device model failures since launch.
    std::function<qint64()> onDeviceFailureCount;
    // Not owned; none uses the shared resolver.
    ContactResolver *contacts = nullptr;
    // Titles of the reminders created in the last 14 days; none reads them
    // from a calendar store opened for the call.
    std::function<QCoro::Task<QStringList>()> reminderTitles;
};

} // namespace velmo
