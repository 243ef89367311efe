#include "extraction/judges/cloud_judge.h"

#include "ai/cloud_budget.h"
#include "ai/managed_proxy_state.h"
#include "ai/model_request.h"
#include "ai/reply_diagnostics.h"
#include "backend/error_reporter.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/judges/on_device_judge.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"
#include "foundation/debug_log.h"

#include <QtNumeric>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace velmo {

namespace {

constexpr int attempts = 3;
constexpr qint64 maxTokens = 1024;
constexpr std::array<std::chrono::milliseconds, 2> pauses{500ms, 2000ms};
const QString stage = u"judgment"_s;

bool isBusyStatus(int status)
{
    return status == 429 || status == 502 || status == 503 || status == 504 || status == 522;
}

QString transportFailureLine(int attempt, const ModelReply &reply, const QString &requestId)
{
    const QString code = reply.errorCode ? QString::number(int(*reply.errorCode)) : u"?"_s;
    return u"⚠️ cloud judgment attempt "_s + QString::number(attempt) + u"/3 failed — URLError "_s + code + u" ("_s
        + text::firstCharacters(reply.errorText(), 80) + u") reqID="_s + requestId;
}

} // namespace

QString judgingModel(AIProvider provider, bool managed)
{
    return CloudProviderKit::directJudgingModel(managed ? AIProvider::anthropic : provider);
}

void recordCloudUsage(AIProvider provider, const QString &model, const QString &stageName, qint64 inTokens,
                      qint64 outTokens, qint64 cacheWriteTokens, qint64 cacheReadTokens)
{
    CloudBudget::shared().recordUsage(provider, model, stageName, inTokens, outTokens, cacheWriteTokens,
                                      cacheReadTokens, Clock::current().now());
}

QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>>
judgeInCloud(AIProvider provider, std::optional<CloudProviderKit::ManagedAI> managed, QString text,
             std::optional<QString> sender, QStringList context, std::optional<QString> userName,
             std::optional<QString> keyOverride, CloudCallOptions options)
{
    std::optional<QString> key;
    if (!managed) {
        key = keyOverride ? keyOverride : CloudProviderKit::storedKey(provider);
        if (!key || key->isEmpty())
            co_return std::nullopt;
    }
    ManagedProxyState &proxyState = ManagedProxyState::shared();
    if (CloudBudget::shared().admit(Clock::current().now()) != CloudBudget::Admission::admitted) {
        if (managed)
            proxyState.recordFallthrough(u"breaker"_s);
        co_return std::nullopt;
    }

    const AIProvider used = managed ? AIProvider::anthropic : provider;
    const QString model = judgingModel(provider, bool(managed));
    const QString system = cloudScreenerPrompt() + judgmentReplyContract();
    const QString user = buildJudgmentPrompt(text, sender, context, userName);
    const QString requestId = CloudProviderKit::makeRequestId();

    for (int attempt = 1; attempt <= attempts; ++attempt) {
        ModelRequest request = managed
            ? CloudProviderKit::makeProxyRequest(*managed, {model, system, user, maxTokens, stage}, requestId)
            : CloudProviderKit::makeRequest(used, *key, model, system, user, maxTokens);
        request.setTimeout(options.timeout);
        const ModelReply reply = co_await sendModelRequest(std::move(request), options.cancel);
        if (reply.errorCode == UrlLoadingCode::cancelled && options.cancel.isCancelled())
            co_return std::nullopt;
        const bool attemptsLeft = attempt < attempts;

        if (reply.errorCode) {
            debugLog(transportFailureLine(attempt, reply, requestId));
            if (managed)
                proxyState.recordErrorCode(int(*reply.errorCode));
            if (attemptsLeft) {
                if (!co_await pauseUnlessCancelled(pauses.at(attempt - 1), options.cancel))
                    co_return std::nullopt;
                continue;
            }
            if (managed)
                proxyState.recordFallthrough(u"network"_s);
            co_return std::nullopt;
        }

        if (!reply.isOk()) {
            if (reply.answered && isBusyStatus(reply.status) && attemptsLeft) {
                if (!co_await pauseUnlessCancelled(pauses.at(attempt - 1), options.cancel))
                    co_return std::nullopt;
                continue;
            }
            if (managed)
                proxyState.classifyProxyFailure(reply.status, reply.body);
            co_return std::nullopt;
        }

        const CloudProviderKit::ChatParse parse = CloudProviderKit::parseChatReply(used, reply.body);
        recordCloudUsage(used, model, stage, parse.inTokens, parse.outTokens, parse.cacheWriteTokens,
                         parse.cacheReadTokens);
        if (std::optional<ActionExtractor::RawModelJudgment> judgment =
                ActionExtractor::parseJudgmentReply(parse.text))
            co_return judgment;
        if (managed) {
            proxyState.recordFallthrough(u"unparseable"_s);
            ErrorReporter::shared().report(
                ErrorReporter::Subsystem::proxy, u"unparseable_judgment"_s, ErrorReporter::Severity::warning,
                buildReplyDiagnostics(stage, 200, reply.body, parse.text, parse.outTokens, maxTokens));
        }
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

ExtractedAction actionFromCloudJudgment(const ActionExtractor::RawModelJudgment &judgment, const QString &text)
{
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    ExtractedAction action;
    action.actionable = judgment.actionable;
    action.replyWorthy = judgment.replyWorthy;
    action.confidence = qIsNaN(judgment.confidence) ? 0.0 : std::clamp(judgment.confidence, 0.0, 1.0);
    action.actionType = ActionExtractor::normalizeActionType(judgment.actionType);
    action.title = text::trimmed(judgment.title);
    action.summary = action.title;
    action.date = ActionExtractor::cleanOptionalText(judgment.date);
    if (!action.date)
        action.date = when.day;
    action.time = ActionExtractor::cleanOptionalText(judgment.time);
    if (!action.time)
        action.time = when.time;
    action.notes = judgment.notes;
    action.category = judgment.category;
    action.priority = judgment.priority;
    action.judgedBy = ExtractedAction::Judge::Model;
    action.degraded = false;
    return action;
}

} // namespace velmo
