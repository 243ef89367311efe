/*
 * Sends one user turn with a system prompt to Anthropic's Messages endpoint and turns the reply
 * into a ChatCompletion. The request carries the stored key in its own header, a fixed API version
 * and a token ceiling; fetchJson does the sending and catches transport, status and parse
 * failures. Only the first text block of the reply's content array is kept, and the usage counts
 * default to 0 when absent.
 */
#include "ai/anthropic_provider.h"

#include "ai/cloud_provider_kit.h"
#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmo {

QCoro::Task<ChatResult> AnthropicProvider::complete(QString systemPrompt, QString userPrompt, CancelToken cancel) const
{
    ModelRequest request;
    request.request.setUrl(CloudProviderKit::appendPath(CloudProviderKit::vendorBaseUrl(AIProvider::anthropic),
                                                        QStringLiteral("v1/messages")));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The key goes as stored; a stray space or newline in it reaches the vendor unchanged.
    request.request.setRawHeader("x-api-key", key().toUtf8());
    request.request.setRawHeader("anthropic-version", "2023-06-01");
    request.setTimeout(CloudProviderKit::defaultRequestTimeout);
    const QJsonObject body{
        {QStringLiteral("model"), model()},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("system"), systemPrompt},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), userPrompt}}}},
    };
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    const ProviderResult<QJsonDocument> reply = co_await fetchJson(std::move(request), std::move(cancel));
    if (!reply.ok())
        co_return reply.error();

    const QJsonObject root = reply.value().object();
    const QJsonValue content = root.value(QLatin1String("content"));
    if (!content.isArray())
        co_return ProviderError::badResponse();
    std::optional<QString> text;
    // Every element is checked, even after the text is found, so one non-object block anywhere
    // fails the whole reply.
    for (const QJsonValue &element : content.toArray()) {
        if (!element.isObject())
            co_return ProviderError::badResponse();
        const QJsonObject object = element.toObject();
        // Only the first block typed "text" is taken; later text blocks and blocks of other types
        // are skipped.
        if (!text && object.value(QLatin1String("type")).toString() == QLatin1String("text")) {
            const QJsonValue value = object.value(QLatin1String("text"));
            // A text block whose text is missing or not a string fails the reply instead of being
            // skipped.
            if (!value.isString())
                co_return ProviderError::badResponse();
            text = value.toString();
        }
    }
    if (!text)
        co_return ProviderError::badResponse();
    // A missing or malformed usage object reads as empty, so both counts fall back to 0 rather
    // than failing the call.
    const QJsonObject usage = root.value(QLatin1String("usage")).toObject();
    co_return ChatCompletion{
        *text,
        jsonWholeNumber(usage.value(QLatin1String("input_tokens"))).value_or(0),
        jsonWholeNumber(usage.value(QLatin1String("output_tokens"))).value_or(0),
    };
}

} // namespace velmo
