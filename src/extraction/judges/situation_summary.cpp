/*
 * Asks a model for a short sentence on the situation behind an already identified task. The prompt
 * is the judgment prompt with the task title and the question appended. The request goes to the
 * cloud when the route is proxied, or when the route's own key reads as found; otherwise it goes
 * to the on-device model, unless heuristics are forced or that model is unavailable. Either reply
 * passes through cleanSummaryReply, and any failure yields none.
 */
#include "extraction/judges/situation_summary.h"

#include "ai/cloud_call.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/judges/on_device_judge.h"
#include "platform/on_device_model.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString buildSummaryPrompt(const QString &title, const QString &text, const std::optional<QString> &sender,
                           const QStringList &context, const std::optional<QString> &userName)
{
    // The task title and the question come after the judgment prompt, so the model reads the
    // messages before being asked about them.
    return buildJudgmentPrompt(text, sender, context, userName) + u"\n\nThe task already identified: "_s + title
        + u"\nIn ≤15 words, summarize the SITUATION behind it (not the task):"_s;
}

QCoro::Task<std::optional<QString>> summarizeSituation(ActionExtractor extractor, QString title, QString text,
                                                       std::optional<QString> sender, QStringList context,
                                                       std::optional<QString> userName, CancelToken cancel)
{
    const QString prompt = buildSummaryPrompt(title, text, sender, context, userName);
    const CloudRoute route = extractor.summaryRoute();
    // A proxied route counts as cloud without reading any key.
    bool cloud = route.proxied();
    if (!cloud && route.ownKey) {
        // Read here as well, to choose between the own key and the device.
        const std::shared_ptr<ProviderKey> key = route.ownKey;
        // Any read status other than found, such as a missing key or a failed read, sends the
        // request down the on-device path instead.
        cloud = (co_await key->read()).status == ProviderKey::Status::found;
    }

    if (cloud) {
        CloudCall call;
        call.system = summaryInstructions();
        call.user = prompt;
        call.maxTokens = summaryMaxTokens;
        call.proxyStage = QLatin1String(summaryStage);
        // The usage stage reuses the proxy stage, so both label this request as the summary stage.
        call.usageStage = call.proxyStage;
        call.options = {extractor.requestTimeout, cancel};
        const CloudCallOutcome outcome = co_await runCloudCall(route, std::move(call));
        // A failed cloud call ends here with none; it never falls through to the on-device model.
        if (!outcome.ok())
            co_return std::nullopt;
        co_return ActionExtractor::cleanSummaryReply(outcome.parse.text);
    }

    // forceHeuristic shuts out the on-device model as well, so with it set and no cloud route the
    // result is always none.
    if (extractor.forceHeuristic || !ActionExtractor::isOnDeviceModelAvailable())
        co_return std::nullopt;
    const OnDeviceResult<QString> reply = co_await OnDeviceModel::current().respond(summaryInstructions(), prompt);
    if (!reply.ok())
        co_return std::nullopt;
    co_return ActionExtractor::cleanSummaryReply(reply.value());
}

} // namespace velmo
