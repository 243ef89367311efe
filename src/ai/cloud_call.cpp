/*
 * Runs one model call from start to finish: it reads the user's key when the route is not proxied,
 * asks the budget to admit the call, then sends up to call.attempts requests with pauses between
 * them. The loop sorts each reply into an outcome kind and decides whether to try again. Every 200
 * reply has its usage booked in the budget, even when the caller rejects its text. A tripped
 * cancel token ends the run at once, whether a request is in flight or a pause is running.
 */
#include "ai/cloud_call.h"

#include "foundation/time/clock.h"

#include <algorithm>

namespace velmo {

namespace {

// A busy status is retried even when retryEveryStatus is off.
bool isBusyStatus(int status)
{
    return status == 429 || status == 502 || status == 503 || status == 504 || status == 522;
}

// Attempt n takes pauses[n-1], and the last entry repeats. With three pauses, attempt 5 takes
// pauses[2]. With no pauses the wait is zero.
std::chrono::milliseconds pauseAfter(const CloudCall &call, int attempt)
{
    if (call.pauses.isEmpty())
        return std::chrono::milliseconds(0);
    return call.pauses.at(std::min<qsizetype>(attempt - 1, call.pauses.size() - 1));
}

} // namespace

AIProvider CloudRoute::provider() const
{
    // With no own key the provider defaults to anthropic, which is also the shape the proxy's
    // replies are parsed in.
    return managed || !ownKey ? AIProvider::anthropic : ownKey->provider();
}

QCoro::Task<CloudCallOutcome> runCloudCall(CloudRoute route, CloudCall call, CloudBudget *budget)
{
    using Kind = CloudCallOutcome::Kind;
    // When no budget is given, the shared one keeps the books.
    CloudBudget &books = budget ? *budget : CloudBudget::shared();
    CloudCallOutcome outcome;
    outcome.provider = route.provider();
    outcome.model = call.model.value_or(CloudProviderKit::directJudgingModel(outcome.provider));

    QString key;
    // The key is read before admission, so a route without a usable key uses up no admission and
    // keeps the default noKey kind.
    if (!route.managed) {
        if (!route.ownKey)
            co_return outcome;
        const std::shared_ptr<ProviderKey> ownKey = route.ownKey;
        const ProviderKey::Read read = co_await ownKey->read();
        if (read.status == ProviderKey::Status::unanswered) {
            outcome.kind = Kind::keyUnanswered;
            co_return outcome;
        }
        if (read.status != ProviderKey::Status::found || read.key.isEmpty())
            co_return outcome;
        key = read.key;
    }
    // Admission happens once per call, not once per attempt.
    if (books.admit(Clock::current().now()) != CloudBudget::Admission::admitted) {
        outcome.kind = Kind::refused;
        co_return outcome;
    }

    const CancelToken cancel = call.options.cancel;
    // One id is shared by every attempt of this call.
    const std::optional<QString> requestId =
        call.sendRequestId ? std::optional(CloudProviderKit::makeRequestId()) : std::nullopt;
    // The lambda captures by reference; call and cancel live in the coroutine frame, so they
    // outlast every await.
    const auto pause = [&call, &cancel](int attempt) { return pauseUnlessCancelled(pauseAfter(call, attempt), cancel); };

    for (int attempt = 1; attempt <= call.attempts; ++attempt) {
        // The request is rebuilt on each attempt because sending consumes it.
        ModelRequest request = route.managed
            ? CloudProviderKit::makeProxyRequest(
                  *route.managed, {outcome.model, call.system, call.user, call.maxTokens, call.proxyStage}, requestId)
            : CloudProviderKit::makeRequest(outcome.provider, key, outcome.model, call.system, call.user,
                                            call.maxTokens);
        request.setTimeout(call.options.timeout);
        outcome.reply = co_await sendModelRequest(std::move(request), cancel);
        // A cancelled code only counts as cancellation while the token has tripped. Otherwise it
        // falls through as a transfer failure and may be retried.
        if (outcome.reply.errorCode == UrlLoadingCode::cancelled && cancel.isCancelled()) {
            outcome.kind = Kind::cancelled;
            co_return outcome;
        }
        const bool attemptsLeft = attempt < call.attempts;

        bool retry = false;
        if (outcome.reply.errorCode) {
            if (call.onTransferFailed)
                call.onTransferFailed(attempt, outcome.reply, requestId.value_or(QString()));
            outcome.kind = Kind::transferFailed;
            retry = attemptsLeft;
        } else if (!outcome.reply.isOk()) {
            outcome.kind = Kind::statusFailed;
            retry = attemptsLeft
                && (call.retryEveryStatus || (outcome.reply.answered && isBusyStatus(outcome.reply.status)));
        } else {
            outcome.parse = CloudProviderKit::parseChatReply(outcome.provider, outcome.reply.body);
            books.recordUsage(outcome.provider, outcome.model, call.usageStage, outcome.parse.inTokens,
                              outcome.parse.outTokens, outcome.parse.cacheWriteTokens, outcome.parse.cacheReadTokens,
                              Clock::current().now());
            if (!call.usable || call.usable(outcome.parse.text)) {
                outcome.kind = Kind::answered;
                co_return outcome;
            }
            outcome.kind = Kind::unusable;
            retry = attemptsLeft && call.retryUnusable;
        }
        if (!retry)
            co_return outcome;
        if (!co_await pause(attempt)) {
            outcome.kind = Kind::cancelled;
            co_return outcome;
        }
    }
    // This line is reached only when attempts is below 1. Every completed attempt returns inside
    // the loop, and the last one never has retry set.
    co_return outcome;
}

} // namespace velmo
