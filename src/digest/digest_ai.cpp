#include "digest/digest_ai.h"

#include "ai/cloud_budget.h"
#include "foundation/time/clock.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

const auto proxyModel = u"claude-sonnet-5"_s;
const auto proxyStage = u"premium"_s;
const auto usageStage = u"morning_velmo"_s;

DigestAIError providerFailure(const ProviderError &error)
{
    return {u"Provider"_s, error.status(), error.text()};
}

QCoro::Task<Result<DigestCompletion, DigestAIError>> complete(QString domain, QString systemPrompt, QString userPrompt,
                                                              qint64 maxTokens, ChatProviderPtr provider,
                                                              std::optional<CloudProviderKit::ManagedAI> managed)
{
    if (provider) {
        const ChatResult result = co_await provider->complete(std::move(systemPrompt), std::move(userPrompt));
        if (!result.ok())
            co_return providerFailure(result.error());
        co_return DigestCompletion{result.value().text, result.value().inputTokens, result.value().outputTokens};
    }
    if (!managed)
        co_return DigestAIError{domain, -1, u"AI service error."_s};

    if (CloudBudget::shared().admit(Clock::current().now()) != CloudBudget::Admission::admitted)
        co_return DigestAIError{domain, -4, u"Daily AI budget reached."_s};

    ModelRequest request = CloudProviderKit::makeProxyRequest(
        *managed, {proxyModel, std::move(systemPrompt), std::move(userPrompt), maxTokens, proxyStage});
    request.setTimeout(digestRequestTimeout);
    const ModelReply reply = co_await sendModelRequest(std::move(request));
    if (reply.errorCode)
        co_return DigestAIError{u"Network"_s, int(*reply.errorCode), reply.errorText()};
    if (!reply.answered)
        co_return DigestAIError{domain, -1, u"AI service error."_s};
    if (reply.status != 200)
        co_return DigestAIError{domain, reply.status, u"AI service error."_s};

    const CloudProviderKit::ChatParse parsed = CloudProviderKit::parseChatReply(AIProvider::anthropic, reply.body);
    // The proxy always answers with Anthropic's model, whatever the settings
    // name; booked when the reply arrived.
    CloudBudget::shared().recordUsage(AIProvider::anthropic, proxyModel, usageStage, parsed.inTokens, parsed.outTokens,
                                      parsed.cacheWriteTokens, parsed.cacheReadTokens, Clock::current().now());
    co_return DigestCompletion{parsed.text, parsed.inTokens, parsed.outTokens};
}

} // namespace

QCoro::Task<Result<DigestCompletion, DigestAIError>> completeDigestAI(QString systemPrompt, QString userPrompt,
                                                                      qint64 maxTokens, ChatProviderPtr provider,
                                                                      std::optional<CloudProviderKit::ManagedAI> managed)
{
    co_return co_await complete(QString::fromLatin1(digestAIDomain), std::move(systemPrompt), std::move(userPrompt),
                                maxTokens, std::move(provider), std::move(managed));
}

QCoro::Task<Result<QString, DigestAIError>> completeModulesAI(QString systemPrompt, QString userPrompt,
                                                              ChatProviderPtr provider, UsageBoxPtr box,
                                                              std::optional<CloudProviderKit::ManagedAI> managed)
{
    const Result<DigestCompletion, DigestAIError> result =
        co_await complete(QString::fromLatin1(velmoPlusAIDomain), std::move(systemPrompt), std::move(userPrompt),
                          velmoPlusMaxTokens, std::move(provider), std::move(managed));
    if (!result.ok())
        co_return result.error();
    if (box) {
        box->inTokens += result.value().inTokens;
        box->outTokens += result.value().outTokens;
    }
    co_return result.value().text;
}

VelmoPlusCallFailure velmoPlusCallFailure(const DigestAIError &error)
{
    return {error.text};
}

} // namespace velmo
