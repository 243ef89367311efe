/*
 * Routes one message through the judges in a fixed fallback order and returns the first verdict
 * that comes back. Someone else's message goes through the pre-gates, then the cloud judge, then
 * the on-device model or the keyword rules, and every verdict except a pre-gate one passes through
 * the guards. The user's own message takes a shorter path: the manual keyword, then the optional
 * outbound judge, then the not-actionable verdict.
 */
#include "extraction/judges/judge_message.h"

#include "extraction/judges/cloud_judge.h"
#include "extraction/judges/guard_overrides.h"
#include "extraction/judges/heuristic_verdict.h"
#include "extraction/judges/on_device_judge.h"
#include "extraction/outbound/outbound_capture.h"
#include "extraction/text/text_terms.h"
#include "platform/defaults_store.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Capture is on only when the stored value is of boolean kind and true. An absent key, or a value
// of any other kind (even the string "true"), leaves it off.
bool outboundCaptureEnabled()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = QLatin1String(outboundCaptureKey);
    return defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool();
}

// The parameters are taken by value, so they live in the coroutine frame across the co_await. The
// manual keyword wins even when outbound capture is off. When the outbound judge returns no
// judgment, the message falls through to the not-actionable verdict.
QCoro::Task<ExtractedAction> judgeOwnMessage(ActionExtractor extractor, QString trimmed, std::optional<QString> sender,
                                             QStringList context, std::optional<QString> userName, CancelToken cancel)
{
    if (ActionExtractor::startsWithManualKeyword(trimmed))
        co_return ActionExtractor::manualKeywordAction(trimmed);
    if (outboundCaptureEnabled() && extractor.hasCloudRoute() && outboundGate(trimmed)) {
        const std::optional<ActionExtractor::RawModelJudgment> judgment = co_await judgeOutbound(
            trimmed, sender, context, userName, extractor.judgingRoute(), {extractor.requestTimeout, cancel});
        if (judgment)
            co_return makeOutboundItem(judgment, trimmed);
    }
    co_return ActionExtractor::infoVerdict(trimmed);
}

} // namespace

QCoro::Task<ExtractedAction> judgeMessage(ActionExtractor extractor, QString text, std::optional<QString> sender,
                                          QStringList context, std::optional<QString> userName, bool isFromMe,
                                          CancelToken cancel)
{
    const QString trimmed = text::trimmed(text);
    // The empty-text case returns before any gate or judge runs, so no later step ever sees an
    // empty message.
    if (trimmed.isEmpty())
        co_return heuristicVerdict(QString());
    if (isFromMe)
        co_return co_await judgeOwnMessage(extractor, trimmed, sender, context, userName, cancel);

    if (std::optional<ExtractedAction> gated = ActionExtractor::preGates(trimmed, sender, context)) {
        // Pre-gate verdicts skip the guards and return at once, marked as coming from the gate.
        gated->judgedBy = ExtractedAction::Judge::Gate;
        co_return *gated;
    }

    const bool cloudConfigured = extractor.hasCloudRoute();
    if (cloudConfigured) {
        const std::optional<ActionExtractor::RawModelJudgment> judgment = co_await judgeInCloud(
            extractor.judgingRoute(), trimmed, sender, context, userName, {extractor.requestTimeout, cancel});
        // Only this cloud path hands true as the guards' last argument; the local path below hands
        // false.
        if (judgment)
            co_return applyGuards(actionFromCloudJudgment(*judgment, trimmed), trimmed, context, userName, true);
    }

    // forceHeuristic skips the on-device model even when the model is available.
    ExtractedAction verdict = !extractor.forceHeuristic && ActionExtractor::isOnDeviceModelAvailable()
        ? co_await judgeOnDevice(trimmed, sender, context, userName)
        : heuristicVerdict(trimmed);
    verdict = applyGuards(verdict, trimmed, context, userName, false);
    // Marked degraded whenever a configured cloud route returned no judgment, including when
    // cancel stopped the request. Without a cloud route, the same local verdict is not marked
    // degraded.
    if (cloudConfigured)
        verdict.degraded = true;
    co_return verdict;
}

} // namespace velmo
