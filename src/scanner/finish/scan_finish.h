#pragma once

#include "ai/filter_fallback_reason.h"
#include "scanner/run/scan_run.h"

#include <QStringList>

namespace velmo {

// The facts that decide how a finished scan is labelled.
struct ScanVerdictInputs
{
    // "byok", "managed" or "on_device".
    QString providerMode;
    bool forceHeuristic = false;
    qint64 aiJudgments = 0;
    qint64 heuristicJudgments = 0;
    qint64 readCount = 0;
    qint64 fallthroughs = 0;
    std::optional<QString> topFallthroughReason;
    bool cloudTier = false;
    bool cloudPath = false;
    bool backstopHit = false;
    // The proxy's reason, taken at the finish.
    std::optional<FilterFallbackReason> proxyReason;
    // Cloud calls the budget admitted, and calls that were answered.
    qint64 admittedCalls = 0;
    qint64 answeredCalls = 0;
};

struct ScanVerdict
{
    // The scan_usage provider_mode.
    QString providerMode;
    bool degraded = false;
    std::optional<FilterFallbackReason> reason;
    // The scan_usage fallback_reason.
    std::optional<QString> reasonLabel;

    bool operator==(const ScanVerdict &) const = default;
};

// The provider-mode label, the degrade verdict and why the cloud filter fell
// back, from the first rule that applies.
ScanVerdict scanVerdict(const ScanVerdictInputs &inputs);

// The scan_usage judgment_model: the managed model while the extractor keeps
// its managed configuration, else the own-key provider's model, else
// "smart-filter" or "apple-on-device".
QString judgmentModelLabel(bool managedConfigured, std::optional<AIProvider> ownKeyProvider, bool forceHeuristic);

// The three summary lines of a finished scan.
QStringList scanSummaryLines(const ScanRun &run, qint64 durationMs);

// The last stage of every scan that reached its page loop: pushes the
// ledgers, adds the scan to the day's budget record, writes the scan_logs and
// scan_usage rows, settles the degraded-filter state and the held-cursor
// count (after three held scans in a row the cursor moves to the tail and
// the messages up to it are not read again), logs the summary and returns
// the result. Failed row writes are logged and change nothing returned. The
// caller clears its in-flight flag when this returns.
QCoro::Task<ScanResult> finishScan(ScanRun run, ScanFinishServices services);

} // namespace velmo
