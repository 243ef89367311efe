/*
 * Sends a system and a user message to the endpoint a subclass names, with bearer authorization,
 * and reads the first choice's message content as the reply text. Sending, status and JSON errors
 * come from fetchJson; a reply without string content is a badResponse. Token counts come from the
 * usage object and default to 0.
 */
#include "ai/chat_completions_provider.h"

#include "ai/cloud_provider_kit.h"
#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmo {

QCoro::Task<ChatResult> ChatCompletionsProvider::complete(QString systemPrompt, QString userPrompt, CancelToken cancel) const
{
    ModelRequest request;
    request.request.setUrl(endpoint());
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.request.setRawHeader("Authorization", "Bearer " + key().toUtf8());
    request.setTimeout(CloudProviderKit::defaultRequestTimeout);
    // The system message goes even when empty; no token ceiling, no temperature.
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userPrompt}},
    };
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), model()}, {QStringLiteral("messages"), messages}})
                       .toJson(QJsonDocument::Compact);

    const ProviderResult<QJsonDocument> reply = co_await fetchJson(std::move(request), std::move(cancel));
    if (!reply.ok())
        co_return reply.error();

    const QJsonObject root = reply.value().object();
    // Each step of this chain yields an empty or undefined value when its part is missing, and
    // at(0) on an empty array gives undefined, so any missing link ends in the isString check
    // below instead of throwing.
    const QJsonValue content = root.value(QLatin1String("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QLatin1String("message"))
                                   .toObject()
                                   .value(QLatin1String("content"));
    if (!content.isString())
        co_return ProviderError::badResponse();
    // Absent usage, or counts that are not whole numbers, report 0 tokens rather than an error.
    const QJsonObject usage = root.value(QLatin1String("usage")).toObject();
    co_return ChatCompletion{
        content.toString(),
        jsonWholeNumber(usage.value(QLatin1String("prompt_tokens"))).value_or(0),
        jsonWholeNumber(usage.value(QLatin1String("completion_tokens"))).value_or(0),
    };
}

} // namespace velmo
