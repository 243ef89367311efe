/*
 * Asks a cloud model to judge one message and turns its verdict into the pipeline's action.
 * judgeInCloud builds a CloudCall from the screener prompt, the reply contract and the message
 * prompt. It sets retries, pauses and request ids, then runs it on the given route. An answered
 * call is parsed with the same parser used to accept replies. Any other outcome on the proxy route
 * is classified into the shared ManagedProxyState by recordJudgmentFallthrough.
 * actionFromCloudJudgment then clamps the verdict's fields and fills missing dates from the
 * message text.
 */
#include "extraction/judges/cloud_judge.h"

#include "ai/cloud_call.h"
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

// Three attempts take two pauses, one between each pair of attempts, which is why pauses holds two
// entries.
constexpr int attempts = 3;
constexpr qint64 maxTokens = 1024;
// 500 ms before the second attempt and 2000 ms before the third.
constexpr std::array<std::chrono::milliseconds, 2> pauses{500ms, 2000ms};
const QString stage = u"judgment"_s;

// A reply with no error code shows "?" in place of the number. The error text is cut to 80
// characters so one failure stays on one log line.
QString transportFailureLine(int attempt, const ModelReply &reply, const QString &requestId)
{
    const QString code = reply.errorCode ? QString::number(int(*reply.errorCode)) : u"?"_s;
    return u"⚠️ cloud judgment attempt "_s + QString::number(attempt) + u"/3 failed — URLError "_s + code + u" ("_s
        + text::firstCharacters(reply.errorText(), 80) + u") reqID="_s + requestId;
}

} // namespace

QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>> judgeInCloud(CloudRoute route, QString text,
                                                                           std::optional<QString> sender,
                                                                           QStringList context,
                                                                           std::optional<QString> userName,
                                                                           CloudCallOptions options)
{
    const bool proxied = route.proxied();
    ManagedProxyState &proxyState = ManagedProxyState::shared();
    CloudCall call;
    call.system = cloudScreenerPrompt() + judgmentReplyContract();
    call.user = buildJudgmentPrompt(text, sender, context, userName);
    call.maxTokens = maxTokens;
    call.proxyStage = stage;
    call.usageStage = stage;
    call.options = std::move(options);
    call.attempts = attempts;
    call.pauses = {pauses.begin(), pauses.end()};
    call.sendRequestId = true;
    // A reply counts as usable only if parseJudgmentReply accepts it, the same test that produces
    // the result after an answered call.
    call.usable = [](const QString &reply) { return ActionExtractor::parseJudgmentReply(reply).has_value(); };
    // proxyState is the shared instance, so capturing it by reference stays valid for as long as
    // the call runs. Error codes are recorded only on the proxy route.
    call.onTransferFailed = [proxied, &proxyState](int attempt, const ModelReply &reply, const QString &requestId) {
        debugLog(transportFailureLine(attempt, reply, requestId));
        if (proxied)
            proxyState.recordErrorCode(int(*reply.errorCode));
    };

    const CloudCallOutcome outcome = co_await runCloudCall(std::move(route), std::move(call));
    // The answered text is parsed again to get the judgment. The usable test above already
    // accepted this same text.
    if (outcome.kind == CloudCallOutcome::Kind::answered)
        co_return ActionExtractor::parseJudgmentReply(outcome.parse.text);
    // Own-key failures are not recorded in the proxy state; they only give no verdict.
    if (proxied)
        recordJudgmentFallthrough(proxyState, outcome, stage, maxTokens);
    co_return std::nullopt;
}

void recordJudgmentFallthrough(ManagedProxyState &state, const CloudCallOutcome &outcome, const QString &stage,
                               qint64 maxTokens)
{
    using Kind = CloudCallOutcome::Kind;
    switch (outcome.kind) {
    // Each outcome maps to one fall-through reason. Refused is recorded as "breaker", a failed
    // transfer as "network", and an unusable reply as "unparseable".
    case Kind::refused:
        state.recordFallthrough(u"breaker"_s);
        break;
    case Kind::transferFailed:
        state.recordFallthrough(u"network"_s);
        break;
    case Kind::statusFailed:
        // A status failure with no answer is classified with status 0 and the body the reply
        // holds.
        state.classifyProxyFailure(outcome.reply.answered ? outcome.reply.status : 0, outcome.reply.body);
        break;
    case Kind::unusable:
        state.recordFallthrough(u"unparseable"_s);
        // Diagnostics are built with status 200, since an unusable outcome still carries a body
        // and parsed text with its output token count, checked against maxTokens.
        ErrorReporter::shared().report(ErrorReporter::Subsystem::proxy, u"unparseable_judgment"_s,
                                       ErrorReporter::Severity::warning,
                                       buildReplyDiagnostics(stage, 200, outcome.reply.body, outcome.parse.text,
                                                             outcome.parse.outTokens, maxTokens));
        break;
    // These outcomes record nothing: either there is a verdict, or the call never reached the
    // proxy.
    case Kind::answered:
    case Kind::noKey:
    case Kind::keyUnanswered:
    case Kind::cancelled:
        break;
    }
}

ExtractedAction actionFromCloudJudgment(const ActionExtractor::RawModelJudgment &judgment, const QString &text)
{
    // Date and time phrases in the judged text are read against the clock's current time. They
    // serve only as fallbacks for fields the model left empty.
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    ExtractedAction action;
    action.actionable = judgment.actionable;
    action.replyWorthy = judgment.replyWorthy;
    // NaN becomes 0. Other values are clamped into 0 to 1, so 1.4 gives 1.0 and -0.2 gives 0.0.
    action.confidence = qIsNaN(judgment.confidence) ? 0.0 : std::clamp(judgment.confidence, 0.0, 1.0);
    action.actionType = ActionExtractor::normalizeActionType(judgment.actionType);
    action.title = text::trimmed(judgment.title);
    action.summary = action.title;
    action.date = ActionExtractor::cleanOptionalText(judgment.date);
    // A model date that is present and not blank or "null" wins over the date read from the text.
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
