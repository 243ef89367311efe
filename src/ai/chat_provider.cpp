/*
 * Holds the shared plumbing behind the chat providers. fetchJson turns a model reply into parsed
 * JSON or a typed ProviderError. chatModel and makeChatProvider map each AIProvider to its model
 * name and provider class, and ownKeyChatProvider combines them with the key read from the
 * keychain. completeAndRecordUsage runs a completion and, only when it succeeds and was not
 * cancelled, books its tokens in the shared CloudBudget.
 */
#include "ai/chat_provider.h"

#include "ai/anthropic_provider.h"
#include "ai/cloud_budget.h"
#include "ai/cloud_provider_kit.h"
#include "ai/gemini_provider.h"
#include "ai/openai_provider.h"
#include "ai/perplexity_provider.h"
#include "ai/provider_key.h"
#include "foundation/time/clock.h"

namespace velmo {

QCoro::Task<ProviderResult<QJsonDocument>> ChatProvider::fetchJson(ModelRequest request, CancelToken cancel)
{
    const ModelReply reply = co_await sendModelRequest(std::move(request), std::move(cancel));
    // A request that got no answer is a transport error when the loader gave an error code, and
    // otherwise an http error with status 0.
    if (!reply.answered) {
        if (reply.errorCode)
            co_return ProviderError::transport(reply.errorText());
        co_return ProviderError::http(0, reply.bodyText());
    }
    // Anything but exactly 200, including other 2xx codes, is an http error carrying the status
    // and body text.
    if (reply.status != 200)
        co_return ProviderError::http(reply.status, reply.bodyText());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        co_return ProviderError::decoding(error.errorString());
    // Valid JSON that is an array or scalar is rejected, so callers may always call object() on
    // the result.
    if (!document.isObject())
        co_return ProviderError::badResponse();
    co_return document;
}

QString chatModel(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return QStringLiteral("sonar-pro");
    case AIProvider::anthropic: return QStringLiteral("claude-sonnet-5");
    case AIProvider::openai: return QStringLiteral("gpt-4o");
    case AIProvider::gemini: return QStringLiteral("gemini-2.0-flash");
    }
    // Reached only for a value outside the enum; it gives an empty model name.
    return {};
}

QCoro::Task<ChatProviderPtr> ownKeyChatProvider(VelmoSettings settings)
{
    const std::optional<AIProvider> provider = CloudProviderKit::ownKeyChoice(settings);
    if (!provider)
        co_return ChatProviderPtr();
    const std::shared_ptr<ProviderKey> key = ProviderKey::stored(*provider);
    const ProviderKey::Read read = co_await key->read();
    // Any status but found, including a keychain that did not answer, yields no provider rather
    // than an error.
    if (read.status != ProviderKey::Status::found)
        co_return ChatProviderPtr();
    co_return makeChatProvider(*provider, read.key);
}

ChatProviderPtr makeChatProvider(AIProvider provider, const QString &key)
{
    const QString model = chatModel(provider);
    switch (provider) {
    case AIProvider::perplexity: return std::make_shared<PerplexityProvider>(key, model);
    case AIProvider::anthropic: return std::make_shared<AnthropicProvider>(key, model);
    case AIProvider::openai: return std::make_shared<OpenAIProvider>(key, model);
    case AIProvider::gemini: return std::make_shared<GeminiProvider>(key, model);
    }
    // Only a value outside the enum gets here, and the caller then gets a null provider.
    return nullptr;
}

QCoro::Task<ProviderResult<QString>> completeAndRecordUsage(ChatProviderPtr provider, QString systemPrompt,
                                                            QString userPrompt, CancelToken cancel)
{
    // A null provider, as ownKeyChatProvider returns when no key is found, reports noKey without
    // sending anything.
    if (!provider)
        co_return ProviderError::noKey();
    const ChatResult result =
        co_await provider->complete(std::move(systemPrompt), std::move(userPrompt), cancel);
    // A reply that lands after the caller gave up is dropped unbooked.
    if (cancel.isCancelled())
        co_return ProviderError::transport(urlLoadingDescription(UrlLoadingCode::cancelled));
    // Errors are checked after the cancel test, so a cancelled call reports cancellation even when
    // the vendor also failed.
    if (!result.ok())
        co_return result.error();

    // Booked under the provider chosen now, whichever answered.
    const AIProvider current = VelmoSettings::load().provider;
    // The model is chatModel of the current setting, not the answering provider's, and cache write
    // and read counts are booked as 0.
    CloudBudget::shared().recordUsage(current, chatModel(current), QStringLiteral("morning_velmo"),
                                      result.value().inputTokens, result.value().outputTokens, 0, 0,
                                      Clock::current().now());
    co_return result.value().text;
}

} // namespace velmo
