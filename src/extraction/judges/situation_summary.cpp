#include "extraction/judges/situation_summary.h"

#include "ai/cloud_budget.h"
#include "ai/model_request.h"
#include "extraction/judges/cloud_judge.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/judges/on_device_judge.h"
#include "foundation/time/clock.h"
#include "platform/on_device_model.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString buildSummaryPrompt(const QString &title, const QString &text, const std::optional<QString> &sender,
                           const QStringList &context, const std::optional<QString> &userName)
{
    return buildJudgmentPrompt(text, sender, context, userName) + u"\n\nThe task already identified: "_s + title
        + u"\nIn ≤15 words, summarize the SITUATION behind it (not the task):"_s;
}

QCoro::Task<std::optional<QString>> summarizeSituation(ActionExtractor extractor, QString title, QString text,
                                                       std::optional<QString> sender, QStringList context,
                                                       std::optional<QString> userName, CancelToken cancel)
{
    const QString prompt = buildSummaryPrompt(title, text, sender, context, userName);
    // The summary ignores a key override: it only ever uses the stored key.
    const std::optional<QString> ownKey =
        !extractor.managed && extractor.cloudProvider ? CloudProviderKit::storedKey(*extractor.cloudProvider)
                                                      : std::nullopt;

    if (extractor.managed || ownKey) {
        if (CloudBudget::shared().admit(Clock::current().now()) != CloudBudget::Admission::admitted)
            co_return std::nullopt;
        const AIProvider used = extractor.managed ? AIProvider::anthropic : *extractor.cloudProvider;
        const QString model = judgingModel(used, bool(extractor.managed));
        const QString stage = QLatin1String(summaryStage);
        ModelRequest request = extractor.managed
            ? CloudProviderKit::makeProxyRequest(*extractor.managed,
                                                 {model, summaryInstructions(), prompt, summaryMaxTokens, stage})
            : CloudProviderKit::makeRequest(used, *ownKey, model, summaryInstructions(), prompt, summaryMaxTokens);
        request.setTimeout(extractor.requestTimeout);
        const ModelReply reply = co_await sendModelRequest(std::move(request), cancel);
        if (!reply.isOk())
            co_return std::nullopt;
        const CloudProviderKit::ChatParse parse = CloudProviderKit::parseChatReply(used, reply.body);
        recordCloudUsage(used, model, stage, parse.inTokens, parse.outTokens, parse.cacheWriteTokens,
                         parse.cacheReadTokens);
        co_return ActionExtractor::cleanSummaryReply(parse.text);
    }

    if (extractor.forceHeuristic || !ActionExtractor::isOnDeviceModelAvailable())
        co_return std::nullopt;
    const OnDeviceResult<QString> reply = co_await OnDeviceModel::current().respond(summaryInstructions(), prompt);
    if (!reply.ok())
        co_return std::nullopt;
    co_return ActionExtractor::cleanSummaryReply(reply.value());
}

} // namespace velmo
