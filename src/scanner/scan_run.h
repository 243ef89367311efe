#pragma once

#include "foundation/velmo_settings.h"
#include "scanner/scan_result.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

class CloudBudget;
class ManagedProxyState;
class SupabaseService;

// What a scan's page loop leaves for the finishing stage, whatever ended the
// loop. The result's messagesRead, itemsInserted and itemsFiltered are the
// read, surfaced and filtered counts.
struct ScanRun
{
    ScanResult result;
    // The signed-in user at scan start; none makes the scan a dry run.
    std::optional<QUuid> userId;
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
    // Units handed to triage; none when triage did not run.
    std::optional<qint64> triageCandidates;
    // A batch fell back to a degraded judge, so the cursor stayed at
    // heldCursor. tail is the highest row id read (the pages' lastRowID, so
    // an advance to it passes the rows the reader skipped too).
    bool cursorHeld = false;
    qint64 heldCursor = 0;
    qint64 tail = 0;
    qint64 aiJudgments = 0;
    qint64 heuristicJudgments = 0;
    // Both none when loading the sender bars failed.
    std::optional<qint64> senderBars;
    std::optional<qint64> senderBarSuppressed;

    bool dryRun() const { return !userId; }
};

// What the finishing stage reaches outside the scanner. Empty hooks do
// nothing; the hooks never throw (the ledgers report their own failures).
struct ScanFinishServices
{
    // Not owned; none writes no rows.
    SupabaseService *backend = nullptr;
    // Not owned; none uses the shared instance.
    CloudBudget *budget = nullptr;
    ManagedProxyState *proxy = nullptr;
    std::function<QCoro::Task<>()> backfillRecipientNames;
    std::function<QCoro::Task<>()> syncCommitments;
    std::function<QCoro::Task<>()> syncWaitingOn;
    // On-device model failures since launch.
    std::function<qint64()> onDeviceFailureCount;
};

} // namespace velmo
