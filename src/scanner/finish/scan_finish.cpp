/*
 * Runs the closing stage of a scan, plus the pure helpers that label its result. finishScan takes
 * the run by value and reads the budget and proxy counters once. It passes them, with the run's
 * own counts, to scanVerdict, and that one verdict both sets or clears the stored degraded reason
 * and fills the scan_usage row. The held-cursor count lives in the defaults store across scans and
 * is bumped or cleared here. The caller sees the cursor only through the returned copy of the
 * result.
 */
#include "scanner/finish/scan_finish.h"

#include "ai/cloud_budget.h"
#include "ai/managed_proxy_state.h"
#include "backend/error_reporter.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"

#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Passes byok and managed through unchanged; only on_device is split. forceHeuristic wins over the
// counts, so a forced-heuristic scan with 5 AI judgments is still on_device_heuristic. Otherwise
// any AI judgment gives on_device_ai, heuristic judgments alone give on_device_fallback, and none
// at all gives on_device_idle.
QString providerModeLabel(const ScanVerdictInputs &in)
{
    if (in.providerMode != "on_device"_L1)
        return in.providerMode;
    if (in.forceHeuristic)
        return u"on_device_heuristic"_s;
    if (in.aiJudgments >= 1)
        return u"on_device_ai"_s;
    if (in.heuristicJudgments >= 1)
        return u"on_device_fallback"_s;
    return u"on_device_idle"_s;
}

// Hooks promise not to throw; one that does must not end the finish.
QCoro::Task<> runHook(std::function<QCoro::Task<>()> hook, const char *name)
{
    // A null hook is a no-op, so callers may leave any hook unset.
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (const std::exception &error) {
        qCWarning(lcScanner) << name << "threw:" << error.what();
    }
}

QString num(qint64 value)
{
    return QString::number(value);
}

} // namespace

ScanVerdict scanVerdict(const ScanVerdictInputs &in)
{
    const DegradedScanVerdict degrade =
        degradedScanVerdict(providerModeLabel(in), in.fallthroughs, in.readCount, in.topFallthroughReason);
    ScanVerdict verdict;
    verdict.providerMode = degrade.providerMode;
    verdict.degraded = degrade.degraded;

    // The first rule that holds wins. Without the cloud tier there is no reason at all, even when
    // degraded. After that come a missing cloud route, the daily backstop, the proxy's own reason,
    // then every admitted call going unanswered (for example 4 admitted, 0 answered), and last a
    // degraded verdict with none of these.
    if (!in.cloudTier)
        verdict.reason = std::nullopt;
    else if (!in.cloudPath)
        verdict.reason = FilterFallbackReason::noApiKey;
    else if (in.backstopHit)
        verdict.reason = FilterFallbackReason::dailyBudget;
    else if (in.proxyReason)
        verdict.reason = in.proxyReason;
    else if (in.admittedCalls > 0 && in.answeredCalls == 0)
        verdict.reason = FilterFallbackReason::providerError;
    else if (verdict.degraded)
        verdict.reason = FilterFallbackReason::providerError;

    // When the proxy gave no reason, a fallthrough reason labels the row in place of a generic
    // one: 3 fallthroughs with no reason, or with providerError, give topFallthroughReason, which
    // may itself be empty. Otherwise the label is the reason's stored text, or there is no label.
    const bool genericReason = !verdict.reason || *verdict.reason == FilterFallbackReason::providerError;
    if (!in.proxyReason && in.fallthroughs > 0 && genericReason)
        verdict.reasonLabel = in.topFallthroughReason;
    else if (verdict.reason)
        verdict.reasonLabel = storedText(*verdict.reason);
    return verdict;
}

QString judgmentModelLabel(bool managedConfigured, std::optional<AIProvider> ownKeyProvider, bool forceHeuristic)
{
    // A managed configuration outranks an own key; with neither, the label depends only on
    // forceHeuristic.
    if (managedConfigured)
        return u"claude-sonnet-5"_s;
    if (!ownKeyProvider)
        return forceHeuristic ? u"smart-filter"_s : u"apple-on-device"_s;
    switch (*ownKeyProvider) {
    case AIProvider::perplexity:
        return u"sonar-pro"_s;
    case AIProvider::anthropic:
        return u"claude-sonnet-5"_s;
    case AIProvider::openai:
        return u"gpt-4.1"_s;
    case AIProvider::gemini:
        return u"gemini-2.5-flash"_s;
    }
    // The switch returns for every listed provider, so this is reached only for a value outside
    // them.
    Q_UNREACHABLE();
    return {};
}

QStringList scanSummaryLines(const ScanRun &run, qint64 durationMs)
{
    // Whole days times 24. A lookback of 0 or less counts as 1 day, so 0 gives 24 hours and 3
    // gives 72.
    const qint64 hours = qint64(double(std::max<qint64>(run.lookbackDays, 1)) * 24 * 60 * 60 / 3600);
    const ScanResult &result = run.result;
    // AI is reported on whenever the on-device model is available and not forced off, whether or
    // not a cloud route did the judging.
    const bool aiOn = run.onDeviceModelAvailable && !run.forceHeuristic;
    return {
        u"Scanning last "_s + num(hours) + u" hours: "_s + num(result.messagesRead) + u" messages found"_s,
        u"Scan memory: "_s + num(run.fetchedCount) + u" in "_s + num(hours) + u"h window · "_s
            + num(run.skippedUnits) + u" units already-processed skipped ("_s + num(run.skippedMessages)
            + u" msgs) · "_s + num(result.itemsInserted) + u" newly surfaced · "_s + num(result.itemsFiltered)
            + u" filtered"_s,
        u"Scan: read "_s + num(result.messagesRead) + u", inserted "_s + num(result.itemsInserted)
            + u", filtered "_s + num(result.itemsFiltered) + u" in "_s + num(durationMs) + u"ms (AI="_s
            + (aiOn ? u"on"_s : u"off"_s) + u')',
    };
}

QCoro::Task<ScanResult> finishScan(ScanRun run, ScanFinishServices services)
{
    CloudBudget &budget = services.budget ? *services.budget : CloudBudget::shared();
    ManagedProxyState &proxy = services.proxy ? *services.proxy : ManagedProxyState::shared();
    const bool dryRun = run.dryRun();
    const qint64 readCount = run.result.messagesRead;

    // Ledger pushes, both switches from one read.
    const VelmoSettings ledgerSettings = VelmoSettings::load();
    // The hooks run one after another, recipient names before the commitments sync. A hook that
    // throws only logs a warning, and the next hook still runs.
    if (ledgerSettings.premiumPreviewEnabled) {
        if (ledgerSettings.commitmentsEnabled) {
            co_await runHook(services.backfillRecipientNames, "backfillRecipientNames");
            co_await runHook(services.syncCommitments, "syncCommitments");
        }
        if (ledgerSettings.waitingOnEnabled)
            co_await runHook(services.syncWaitingOn, "syncWaitingOn");
    }

    // Counted against the current day even on dry runs and without a backend.
    budget.addMessagesScanned(readCount, Clock::current().now());

    // The phone reads the newest scan_logs row as the Mac's freshness signal.
    if (!dryRun && services.backend) {
        ScanLogInsert row;
        row.userId = *run.userId;
        row.sourceType = QString::fromLatin1(scanSourceType);
        row.itemsFound = run.result.itemsInserted;
        row.messagesReviewed = readCount;
        try {
            co_await services.backend->insertScanLog(row);
        } catch (const std::exception &error) {
            debugLog(u"⚠️ scan_logs insert FAILED — iPhone freshness signal won't update: "_s
                     + RestRows::description(error));
        }
    }
    const qint64 durationMs = run.startedAt.isValid() ? run.startedAt.msecsTo(Clock::current().now()) : 0;

    // Budget and proxy state are read once, after the hooks and the scan_logs write, so the
    // verdict and the usage row describe the same numbers. usage.calls is the answered count, set
    // against the admitted scanCalls.
    const CloudBudget::ProviderUsage usage = budget.scanUsage();
    const qint64 admittedCalls = budget.scanCalls();
    const std::optional<FilterFallbackReason> proxyReason = proxy.takeReason();
    const std::optional<QString> errorCodes = proxy.drainErrorCodeSummary();
    const ManagedProxyState::FallthroughSummary fallthroughs = proxy.fallthroughSummary();

    ScanVerdictInputs inputs;
    inputs.providerMode = run.providerMode;
    inputs.forceHeuristic = run.forceHeuristic;
    inputs.aiJudgments = run.aiJudgments;
    inputs.heuristicJudgments = run.heuristicJudgments;
    inputs.readCount = readCount;
    inputs.fallthroughs = fallthroughs.total;
    inputs.topFallthroughReason = fallthroughs.topReason;
    // The tier comes from the settings as they are now, not as they were when the scan started.
    inputs.cloudTier = VelmoSettings::load().filterTier == AIFilterTier::cloudAI;
    inputs.cloudPath = run.cloudPath;
    inputs.backstopHit = run.backstopHit;
    inputs.proxyReason = proxyReason;
    inputs.admittedCalls = admittedCalls;
    inputs.answeredCalls = usage.calls;
    const ScanVerdict verdict = scanVerdict(inputs);

    // A key was saved once, yet the scan found none: the keychain lost it.
    if (verdict.reason == FilterFallbackReason::noApiKey && !dryRun
        && DefaultsStore::standard().value(QString::fromLatin1(providerKeyEverSavedKey)).toBool()) {
        ErrorReporter::shared().report(ErrorReporter::Subsystem::scanner, u"keychain_key_orphaned"_s,
                                       ErrorReporter::Severity::error,
                                       {{u"provider"_s, rawValue(VelmoSettings::load().provider)}});
    }

    if (!dryRun) {
        // A reason is stored even when the verdict is not degraded. A stored reason is cleared
        // only after a cloud-tier scan that had a cloud route, so a heuristic or on-device scan
        // leaves an earlier reason in place.
        if (verdict.reason) {
            setDegradedReason(*verdict.reason);
        } else {
            const VelmoSettings settings = VelmoSettings::load();
            if (run.cloudPath && settings.filterTier == AIFilterTier::cloudAI)
                clearDegradedReason();
        }
    }

    std::optional<qint64> consecutiveHolds;
    if (!dryRun) {
        const QString holdKey = QString::fromLatin1(degradedHoldKey);
        // A held scan always stores providerError, replacing any reason set just above. A scan
        // that did not hold removes the count, so the count only ever runs over consecutive holds.
        if (run.cursorHeld) {
            const int count = bumpDegradedHold();
            consecutiveHolds = count;
            setDegradedReason(FilterFallbackReason::providerError);
            debugLog(u"⚠️ TRACK B: cursor held by cloud degrade ("_s + num(count) + u" consecutive scan(s))."_s);
            // The deliberate loss: a backlog that never clears is worse than
            // the held messages.
            if (count >= 3 && run.heldCursor < run.tail) {
                saveCursor(run.tail, QString::fromLatin1(scanSourceType));
                run.result.newCursor = run.tail;
                DefaultsStore::standard().remove(holdKey);
                debugLog(u"⚠️ TRACK B: cloud degraded for "_s + num(count)
                         + u" scans — accepting the loss, advancing cursor to ROWID "_s + num(run.tail)
                         + u" so the backlog stops growing."_s);
            }
        } else {
            DefaultsStore::standard().remove(holdKey);
        }
    }

    if (!dryRun && services.backend) {
        ScanUsageInsert row;
        row.userId = *run.userId;
        row.scanType = run.manual ? u"manual"_s : u"scheduled"_s;
        row.messagesScanned = readCount;
        row.triageCandidates = run.triageCandidates;
        if (run.triageCandidates)
            row.triageModel = u"claude-haiku-4-5"_s;
        row.judgmentModel = judgmentModelLabel(run.managedConfigured, run.ownKeyProvider, run.forceHeuristic);
        row.inputTokens = usage.inTokens;
        row.outputTokens = usage.outTokens;
        row.estimatedCostUsd = usage.costUSD;
        row.durationMs = durationMs;
        row.budgetFallback = run.backstopHit;
        row.fallbackReason = verdict.reasonLabel;
        // cursorHeld and consecutiveHolds stay unset on scans that did not hold, and
        // onDeviceFailures below stays unset when it is zero.
        if (run.cursorHeld) {
            row.cursorHeld = true;
            row.consecutiveHolds = consecutiveHolds;
        }
        row.degradeErrorCodes = errorCodes;
        row.providerMode = verdict.providerMode;
        row.degradedCalls = fallthroughs.total;
        row.cacheReadTokens = usage.cacheReadTokens;
        row.cacheWriteTokens = usage.cacheWriteTokens;
        row.aiJudgments = run.aiJudgments;
        row.heuristicJudgments = run.heuristicJudgments;
        const qint64 onDeviceFailures = services.onDeviceFailureCount ? services.onDeviceFailureCount() : 0;
        if (onDeviceFailures > 0)
            row.onDeviceFailures = onDeviceFailures;
        row.senderBars = run.senderBars;
        row.senderBarSuppressed = run.senderBarSuppressed;
        // There is no catch here, unlike the scan_logs insert: a throw leaves finishScan at this
        // point, before the summary lines are logged and before the result is returned.
        co_await services.backend->insertScanUsage(row);
    }

    for (const QString &line : scanSummaryLines(run, durationMs))
        debugLog(line);

    // The run is a copy, so this flag and any cursor jump above reach the caller only through the
    // returned result.
    run.result.budgetFallback = run.backstopHit;
    co_return run.result;
}

} // namespace velmo
