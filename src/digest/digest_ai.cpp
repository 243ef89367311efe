/*
 * Sends one digest completion either through the caller's own chat provider or, without one,
 * through the managed model proxy, and turns every outcome into a DigestCompletion or a
 * DigestAIError. The shared complete routine does the routing. completeDigestAI and
 * completeModulesAI only pick the error domain and token cap, and the modules variant adds the
 * counts into a shared UsageBox.
 */
#include "digest/digest_ai.h"

#include "ai/cloud_call.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

const auto proxyModel = u"claude-sonnet-5"_s;
const auto proxyStage = u"premium"_s;
const auto usageStage = u"morning_velmo"_s;

// Own-key failures always land in the "Provider" domain and keep the provider's own status and
// text.
DigestAIError providerFailure(const ProviderError &error)
{
    return {u"Provider"_s, error.status(), error.text()};
}

QCoro::Task<Result<DigestCompletion, DigestAIError>> complete(QString domain, QString systemPrompt, QString userPrompt,
                                                              qint64 maxTokens, ChatProviderPtr provider,
                                                              std::optional<CloudProviderKit::ManagedAI> managed)
{
    // An own key wins even when managed credentials are also given, and maxTokens is not passed to
    // it.
    if (provider) {
        const ChatResult result = co_await provider->complete(std::move(systemPrompt), std::move(userPrompt));
        if (!result.ok())
            co_return providerFailure(result.error());
        co_return DigestCompletion{result.value().text, result.value().inputTokens, result.value().outputTokens};
    }
    // With neither route there is no call at all, and the result is the plain service error with
    // code -1.
    if (!managed)
        co_return DigestAIError{domain, -1, u"AI service error."_s};

    CloudCall call;
    call.system = std::move(systemPrompt);
    call.user = std::move(userPrompt);
    call.maxTokens = maxTokens;
    call.proxyStage = proxyStage;
    // The proxy always answers with Anthropic's model, whatever the settings
    // name; booked when the reply arrived.
    call.usageStage = usageStage;
    call.model = proxyModel;
    call.options.timeout = digestRequestTimeout;
    const CloudCallOutcome outcome = co_await runCloudCall(CloudRoute(std::move(managed)), std::move(call));
    using Kind = CloudCallOutcome::Kind;
    switch (outcome.kind) {
    case Kind::answered:
        co_return DigestCompletion{outcome.parse.text, outcome.parse.inTokens, outcome.parse.outTokens};
    case Kind::refused:
        // A refusal is the daily budget declining the call, reported in the caller's domain as -4.
        co_return DigestAIError{domain, -4, u"Daily AI budget reached."_s};
    case Kind::transferFailed:
        // errorCode is dereferenced unchecked, so a transferFailed outcome must carry one.
        co_return DigestAIError{u"Network"_s, int(*outcome.reply.errorCode), outcome.reply.errorText()};
    case Kind::statusFailed:
        // A status failure without an answered reply falls through to the generic -1 error below,
        // as do the other listed kinds.
        if (outcome.reply.answered)
            co_return DigestAIError{domain, outcome.reply.status, u"AI service error."_s};
        break;
    case Kind::noKey:
    case Kind::keyUnanswered:
    case Kind::unusable:
    case Kind::cancelled:
        break;
    }
    // This is the shared fallback for an unanswered status failure and for the noKey,
    // keyUnanswered, unusable and cancelled kinds.
    co_return DigestAIError{domain, -1, u"AI service error."_s};
}

} // namespace

QCoro::Task<Result<DigestCompletion, DigestAIError>> completeDigestAI(QString systemPrompt, QString userPrompt,
                                                                      qint64 maxTokens, ChatProviderPtr provider,
                                                                      std::optional<CloudProviderKit::ManagedAI> managed)
{
    // digestAIDomain is a plain C string, so it is widened with fromLatin1 on each call.
    co_return co_await complete(QString::fromLatin1(digestAIDomain), std::move(systemPrompt), std::move(userPrompt),
                                maxTokens, std::move(provider), std::move(managed));
}

QCoro::Task<Result<QString, DigestAIError>> completeModulesAI(QString systemPrompt, QString userPrompt,
                                                              ChatProviderPtr provider, UsageBoxPtr box,
                                                              std::optional<CloudProviderKit::ManagedAI> managed)
{
    // Custom-section calls always use the 1200-token proxy cap, whatever the caller would choose.
    const Result<DigestCompletion, DigestAIError> result =
        co_await complete(QString::fromLatin1(velmoPlusAIDomain), std::move(systemPrompt), std::move(userPrompt),
                          velmoPlusMaxTokens, std::move(provider), std::move(managed));
    if (!result.ok())
        co_return result.error();
    // The tally is added only on success; a null box just skips it and the text still comes back.
    if (box) {
        box->inTokens += result.value().inTokens;
        box->outTokens += result.value().outTokens;
    }
    co_return result.value().text;
}

// Only the text is carried over; the domain and code are dropped.
VelmoPlusCallFailure velmoPlusCallFailure(const DigestAIError &error)
{
    return {error.text};
}

} // namespace velmo
