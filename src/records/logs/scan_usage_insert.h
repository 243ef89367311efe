/*
 * Describes one scan_usage row as a flat record whose forEachField list drives its JSON through
 * encodeRecord. Required fields are always written, and each std::optional is left out when it is
 * none. estimatedCostUsd is the only floating-point field, so it alone can make toJson return
 * none. The row's keys are the snake_case texts in the list, not the member names.
 */
#pragma once

#include "records/record_json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One row of scan_usage: what one scan or one digest generation consumed.
struct ScanUsageInsert
{
    QUuid userId{};
    // "manual", "scheduled" or "velmo" (a digest generation).
    QString scanType{};
    qint64 messagesScanned = 0;
    // Left out of the JSON when none, as is every std::optional field here.
    std::optional<qint64> triageCandidates{};
    std::optional<QString> triageModel{};
    std::optional<QString> judgmentModel{};
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    // A NaN or infinite cost makes the encoder mark the row non-finite, and toJson then returns
    // none instead of a row.
    double estimatedCostUsd = 0.0;
    qint64 durationMs = 0;
    bool budgetFallback = false;
    std::optional<QString> fallbackReason{};
    std::optional<bool> cursorHeld{};
    std::optional<qint64> consecutiveHolds{};
    // Codes met on the managed path with their counts: "429×3,500×1".
    std::optional<QString> degradeErrorCodes{};
    // "byok", "managed", "managed_degraded", "on_device_ai",
    // "on_device_fallback", "on_device_heuristic" or "on_device_idle".
    std::optional<QString> providerMode{};
    std::optional<qint64> degradedCalls{};
    std::optional<qint64> cacheReadTokens{};
    std::optional<qint64> cacheWriteTokens{};
    std::optional<qint64> aiJudgments{};
    std::optional<qint64> heuristicJudgments{};
    std::optional<qint64> onDeviceFailures{};
    std::optional<qint64> senderBars{};
    std::optional<qint64> senderBarSuppressed{};

    // None when the cost is not a finite number.
    std::optional<QJsonObject> toJson() const;

    // Each key is written exactly as given here, so renaming a member leaves the row unchanged,
    // but editing a key changes the column it fills.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("scan_type", s.scanType);
        f("messages_scanned", s.messagesScanned);
        f("triage_candidates", s.triageCandidates);
        f("triage_model", s.triageModel);
        f("judgment_model", s.judgmentModel);
        f("input_tokens", s.inputTokens);
        f("output_tokens", s.outputTokens);
        f("estimated_cost_usd", s.estimatedCostUsd);
        f("duration_ms", s.durationMs);
        f("budget_fallback", s.budgetFallback);
        f("fallback_reason", s.fallbackReason);
        f("cursor_held", s.cursorHeld);
        f("consecutive_holds", s.consecutiveHolds);
        f("degrade_error_codes", s.degradeErrorCodes);
        f("provider_mode", s.providerMode);
        f("degraded_calls", s.degradedCalls);
        f("cache_read_tokens", s.cacheReadTokens);
        f("cache_write_tokens", s.cacheWriteTokens);
        f("ai_judgments", s.aiJudgments);
        f("heuristic_judgments", s.heuristicJudgments);
        f("on_device_failures", s.onDeviceFailures);
        f("sender_bars", s.senderBars);
        f("sender_bar_suppressed", s.senderBarSuppressed);
    }
};

} // namespace velmo
