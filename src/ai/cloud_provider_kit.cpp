/*
 * Builds the HTTP requests for each model vendor and for the backend proxy, and parses the
 * replies. The direct path has makeRequest pick a URL, headers and a JSON body for the provider,
 * built on postRequest and appendPath. The proxy path wraps the same prompts in makeProxyRequest.
 * parseChatReply turns any reply body into a ChatParse, choosing the parser by provider. Missing
 * fields become empty text or zero counts rather than errors. The module also reads stored keys
 * from the keychain and chooses models and prices for each provider.
 */
#include "ai/cloud_provider_kit.h"

#include "foundation/build/build_settings.h"
#include "foundation/time/clock.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>

namespace velmo::CloudProviderKit {

namespace {

QByteArray compact(const QJsonObject &object)
{
    // Compact output keeps the bodies free of whitespace.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every request starts as a JSON POST with the default time-out. runCloudCall replaces that
// time-out before sending.
ModelRequest postRequest(const QUrl &url)
{
    ModelRequest request;
    request.request.setUrl(url);
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTimeout(defaultRequestTimeout);
    return request;
}

// Appends an already percent-encoded suffix to the base's own path.
QUrl appendEncodedPath(const QUrl &base, QString suffix)
{
    // Trailing slashes are trimmed from the base and leading ones from the suffix, so exactly one
    // slash joins them. For example, base path "/api/" and suffix "/v1/x" give "/api/v1/x".
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    while (suffix.startsWith(QLatin1Char('/')))
        suffix.remove(0, 1);
    QUrl url = base;
    url.setPath(path + QLatin1Char('/') + suffix, QUrl::TolerantMode);
    return url;
}

QString percentEncoded(const QString &text)
{
    // Every reserved character is encoded, including '/' and ':'. A model named "a/b" becomes
    // "a%2Fb" and stays a single path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool usesHourCache()
{
    // Settings are loaded on each call, so a cadence change takes effect on the next request.
    return VelmoSettings::load().scanCadence == ScanCadence::every15Min;
}

qint64 count(const QJsonObject &object, const char *key)
{
    // A missing value or one that is not a whole number counts as 0.
    return jsonWholeNumber(object.value(QLatin1String(key))).value_or(0);
}

ChatParse parseAnthropic(const QJsonObject &root)
{
    ChatParse parse;
    const QJsonValue content = root.value(QLatin1String("content"));
    if (content.isArray()) {
        const QJsonArray elements = content.toArray();
        // If any content element is not an object, the text stays empty, but the usage counts are
        // still read.
        const bool allObjects = std::all_of(elements.begin(), elements.end(),
                                            [](const QJsonValue &element) { return element.isObject(); });
        if (allObjects) {
            // Only the first block whose type is "text" is kept; later text blocks are ignored.
            for (const QJsonValue &element : elements) {
                const QJsonObject object = element.toObject();
                if (object.value(QLatin1String("type")).toString() == QLatin1String("text")) {
                    parse.text = object.value(QLatin1String("text")).toString();
                    break;
                }
            }
        }
    }
    const QJsonObject usage = root.value(QLatin1String("usage")).toObject();
    parse.inTokens = count(usage, "input_tokens");
    parse.outTokens = count(usage, "output_tokens");
    parse.cacheWriteTokens = count(usage, "cache_creation_input_tokens");
    parse.cacheReadTokens = count(usage, "cache_read_input_tokens");
    return parse;
}

ChatParse parseChatCompletion(const QJsonObject &root)
{
    ChatParse parse;
    // Only the first choice is read. A missing array or member chains through empty values down to
    // empty text.
    const QJsonObject message = root.value(QLatin1String("choices"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QLatin1String("message"))
                                    .toObject();
    parse.text = message.value(QLatin1String("content")).toString();
    const QJsonObject usage = root.value(QLatin1String("usage")).toObject();
    parse.inTokens = count(usage, "prompt_tokens");
    parse.outTokens = count(usage, "completion_tokens");
    return parse;
}

ChatParse parseGemini(const QJsonObject &root)
{
    ChatParse parse;
    const QJsonArray parts = root.value(QLatin1String("candidates"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QLatin1String("content"))
                                 .toObject()
                                 .value(QLatin1String("parts"))
                                 .toArray();
    // The text of every part of the first candidate is joined in order.
    for (const QJsonValue &part : parts)
        parse.text += part.toObject().value(QLatin1String("text")).toString();
    // This shape carries no cache counts, so those stay 0.
    const QJsonObject usage = root.value(QLatin1String("usageMetadata")).toObject();
    parse.inTokens = count(usage, "promptTokenCount");
    parse.outTokens = count(usage, "candidatesTokenCount");
    return parse;
}

QJsonObject textMessage(const char *role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
}

ModelRequest chatCompletionsRequest(const QUrl &url, const QString &key, const QString &model,
                                    const QString &systemPrompt, const QString &userPrompt)
{
    ModelRequest request = postRequest(url);
    request.request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    QJsonArray messages;
    // An empty system prompt adds no system message at all. These bodies carry no token limit.
    if (!systemPrompt.isEmpty())
        messages.append(textMessage("system", systemPrompt));
    messages.append(textMessage("user", userPrompt));
    request.body = compact({{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}});
    return request;
}

ModelRequest anthropicRequest(const QString &key, const QString &model, const QString &systemPrompt,
                              const QString &userPrompt, qint64 maxTokens)
{
    ModelRequest request = postRequest(appendPath(vendorBaseUrl(AIProvider::anthropic), QStringLiteral("v1/messages")));
    request.request.setRawHeader("x-api-key", key.toUtf8());
    request.request.setRawHeader("anthropic-version", "2023-06-01");
    // The body always turns thinking off.
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("messages"), QJsonArray{textMessage("user", userPrompt)}},
        {QStringLiteral("thinking"), QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}}},
    };
    if (!systemPrompt.isEmpty()) {
        // The system prompt is marked for prompt caching. Under the 15-minute cadence the cache
        // lifetime is extended to one hour, which also needs the extra beta header.
        QJsonObject cacheControl{{QStringLiteral("type"), QStringLiteral("ephemeral")}};
        if (usesHourCache()) {
            cacheControl.insert(QStringLiteral("ttl"), QStringLiteral("1h"));
            request.request.setRawHeader("anthropic-beta", "extended-cache-ttl-2025-04-11");
        }
        body.insert(QStringLiteral("system"), QJsonArray{QJsonObject{
                                                  {QStringLiteral("type"), QStringLiteral("text")},
                                                  {QStringLiteral("text"), systemPrompt},
                                                  {QStringLiteral("cache_control"), cacheControl},
                                              }});
    }
    request.body = compact(body);
    return request;
}

ModelRequest geminiRequest(const QString &key, const QString &model, const QString &systemPrompt,
                           const QString &userPrompt, qint64 maxTokens)
{
    // Key and model go into the address: percent-encode them so that neither
    // can change its path or query.
    QUrl url = appendEncodedPath(vendorBaseUrl(AIProvider::gemini),
                                 QStringLiteral("v1beta/models/") + percentEncoded(model)
                                     + QStringLiteral(":generateContent"));
    // The key is passed in the query, which is why it is encoded first.
    url.setQuery(QStringLiteral("key=") + percentEncoded(key), QUrl::StrictMode);
    ModelRequest request = postRequest(url);
    const auto textParts = [](const QString &text) {
        return QJsonArray{QJsonObject{{QStringLiteral("text"), text}}};
    };
    QJsonObject body{
        {QStringLiteral("contents"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("parts"), textParts(userPrompt)}}}},
        {QStringLiteral("generationConfig"),
         QJsonObject{{QStringLiteral("maxOutputTokens"), maxTokens}, {QStringLiteral("temperature"), 0}}},
    };
    if (!systemPrompt.isEmpty())
        body.insert(QStringLiteral("system_instruction"), QJsonObject{{QStringLiteral("parts"), textParts(systemPrompt)}});
    request.body = compact(body);
    return request;
}

} // namespace

std::optional<ManagedAI> managedAI(const std::optional<QString> &accessToken)
{
    // An empty token counts as no token, so there are no proxy credentials.
    if (!accessToken || accessToken->isEmpty())
        return std::nullopt;
    return ManagedAI{QUrl(backendUrl()), *accessToken, backendPublicKey()};
}

QString makeRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

ModelRequest makeProxyRequest(const ManagedAI &managed, const ProxyBody &body, const std::optional<QString> &requestId)
{
    // The proxy path keeps its slashes through appendPath, so it is added under the backend's own
    // base path.
    ModelRequest request = postRequest(appendPath(managed.supabaseURL, QLatin1String(proxyPath)));
    request.request.setRawHeader("Authorization", "Bearer " + managed.jwt.toUtf8());
    request.request.setRawHeader("apikey", managed.anonKey.toUtf8());
    if (usesHourCache())
        request.request.setRawHeader("x-velmo-cache-ttl", "1h");
    if (requestId)
        request.request.setRawHeader("x-velmo-request-id", requestId->toUtf8());
    // The system member is sent even when it is empty. The proxy, not this code, picks the vendor
    // format.
    request.body = compact({
        {QStringLiteral("model"), body.model},
        {QStringLiteral("system"), body.system},
        {QStringLiteral("user"), body.user},
        {QStringLiteral("max_tokens"), body.maxTokens},
        {QStringLiteral("stage"), body.stage},
    });
    return request;
}

ChatParse parseChatReply(AIProvider provider, const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    // A body that is not valid JSON, or whose root is not an object, parses to empty text and zero
    // counts.
    if (!document.isObject())
        return {};
    const QJsonObject root = document.object();
    switch (provider) {
    case AIProvider::anthropic:
        return parseAnthropic(root);
    case AIProvider::openai:
    case AIProvider::perplexity:
        return parseChatCompletion(root);
    case AIProvider::gemini:
        return parseGemini(root);
    }
    return {};
}

StoredKey storedKey(AIProvider provider)
{
    const KeychainStore::ReadOutcome outcome = KeychainStore::lookup(keychainAccount(provider));
    // A failed keychain read is reported apart from an absent key, so callers can tell "no answer"
    // from "no key".
    if (outcome.kind == KeychainStore::ReadOutcome::Kind::failed)
        return {StoredKey::Status::unanswered, {}};
    if (outcome.kind == KeychainStore::ReadOutcome::Kind::absent)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString key = decoder.decode(outcome.bytes);
    // Bytes that are not valid UTF-8 and empty text both count as absent.
    if (decoder.hasError() || key.isEmpty())
        return {};
    return {StoredKey::Status::found, key};
}

std::optional<AIProvider> ownKeyChoice(const VelmoSettings &settings)
{
    // Both conditions must hold; otherwise the settings choose no own key.
    if (settings.filterTier != AIFilterTier::cloudAI || !settings.useByokAdvanced)
        return std::nullopt;
    return settings.provider;
}

ModelRequest makeRequest(AIProvider provider, const QString &key, const QString &model, const QString &systemPrompt,
                         const QString &userPrompt, qint64 maxTokens)
{
    switch (provider) {
    case AIProvider::openai:
        return chatCompletionsRequest(appendPath(vendorBaseUrl(provider), QStringLiteral("v1/chat/completions")), key,
                                      model, systemPrompt, userPrompt);
    case AIProvider::perplexity:
        // This provider's chat path has no "v1" prefix, unlike the openai one.
        return chatCompletionsRequest(appendPath(vendorBaseUrl(provider), QStringLiteral("chat/completions")), key,
                                      model, systemPrompt, userPrompt);
    case AIProvider::anthropic:
        return anthropicRequest(key, model, systemPrompt, userPrompt, maxTokens);
    case AIProvider::gemini:
        return geminiRequest(key, model, systemPrompt, userPrompt, maxTokens);
    }
    return {};
}

QString directJudgingModel(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return QStringLiteral("sonar-pro");
    case AIProvider::anthropic: return QStringLiteral("claude-sonnet-5");
    case AIProvider::openai: return QStringLiteral("gpt-4.1");
    case AIProvider::gemini: return QStringLiteral("gemini-2.5-flash");
    }
    return {};
}

QDateTime priceSwitchInstant()
{
    // The instant is built once on first use and is compared against the current clock on every
    // price lookup.
    static const QDateTime instant(QDate(2026, 9, 1), QTime(0, 0), Qt::UTC);
    return instant;
}

Prices pricePerMillion(const QString &model, AIProvider provider)
{
    // This clock is the injectable one, so tests can set which side of the switch a lookup falls
    // on.
    const bool beforeSwitch = Clock::current().now() < priceSwitchInstant();
    const Prices anthropic = beforeSwitch ? Prices{2, 10} : Prices{3, 15};
    // An exact model name wins over the provider. For example, "claude-haiku-4-5" paired with
    // AIProvider::openai still prices at {1, 5}.
    if (model == QLatin1String("claude-sonnet-5"))
        return anthropic;
    if (model == QLatin1String("claude-haiku-4-5"))
        return {1, 5};
    switch (provider) {
    case AIProvider::perplexity: return {3, 15};
    case AIProvider::anthropic: return anthropic;
    case AIProvider::openai: return {2, 8};
    case AIProvider::gemini: return {0.30, 2.50};
    }
    return {};
}

std::optional<QString> triageModel(AIProvider provider)
{
    if (provider == AIProvider::anthropic)
        return QStringLiteral("claude-haiku-4-5");
    return std::nullopt;
}

QUrl appendPath(const QUrl &base, const QString &path)
{
    // Only '/' and ':' survive unencoded, so segments stay intact and other characters are
    // escaped. For example, "v1/chat completions" becomes "v1/chat%20completions".
    return appendEncodedPath(base, QString::fromLatin1(QUrl::toPercentEncoding(path, "/:")));
}

QUrl vendorBaseUrl(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return QUrl(perplexityBaseUrl());
    case AIProvider::anthropic: return QUrl(anthropicBaseUrl());
    case AIProvider::openai: return QUrl(openaiBaseUrl());
    case AIProvider::gemini: return QUrl(geminiBaseUrl());
    }
    return {};
}

} // namespace velmo::CloudProviderKit
