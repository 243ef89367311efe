#pragma once

#include "ai/model_request.h"
#include "foundation/settings/velmo_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace velmo::CloudProviderKit {

// Credentials of one call through the backend's model proxy. Without an
// access token there is none, and no proxy call.
struct ManagedAI
{
    QUrl supabaseURL; // the backend's base address
    QString jwt;      // the signed-in user's access token
    QString anonKey;  // the backend's public client key
};

// A model reply as text and token counts. Missing or unusable members give
// empty text or 0 for that field alone.
struct ChatParse
{
    QString text;
    qint64 inTokens = 0; // in the Anthropic shape: input outside the prompt cache
    qint64 outTokens = 0;
    qint64 cacheWriteTokens = 0;
    qint64 cacheReadTokens = 0;

    bool operator==(const ChatParse &) const = default;
};

// The five members of a proxy request body.
struct ProxyBody
{
    QString model;
    QString system;
    QString user;
    qint64 maxTokens = 0;
    QString stage;
};

// US dollars per million tokens.
struct Prices
{
    double input = 0;
    double output = 0;

    bool operator==(const Prices &) const = default;
};

inline constexpr auto proxyPath = "functions/v1/ai-proxy";
inline constexpr std::chrono::milliseconds defaultRequestTimeout{60000};

// The proxy credentials for the signed-in user: the backend URL and public key
// of the build settings with the session's access token; none without a token.
std::optional<ManagedAI> managedAI(const std::optional<QString> &accessToken);

// A fresh identifier for the attempts of one cloud judgment: an upper-case
// UUID in 8-4-4-4-12 groups.
QString makeRequestId();

// The proxy request: POST to the backend URL with "functions/v1/ai-proxy"
// appended, bearer token, public key, the one-hour cache header when the
// stored cadence is every 15 minutes, the request id when given, a 60 s
// time-out the caller replaces before sending.
ModelRequest makeProxyRequest(const ManagedAI &managed, const ProxyBody &body,
                              const std::optional<QString> &requestId = std::nullopt);

// Parses a reply in the shape of provider (proxy replies are Anthropic's).
// Never fails.
ChatParse parseChatReply(AIProvider provider, const QByteArray &reply);

// The provider whose own key the settings choose: the settings' provider
// when the cloud filter is chosen and the own-key switch is on. Whether its
// key is stored is for a run to read (ProviderKey).
std::optional<AIProvider> ownKeyChoice(const VelmoSettings &settings);

// What the keychain holds for a provider's key.
struct StoredKey
{
    enum class Status { found, absent, unanswered };
    Status status = Status::absent;
    QString key; // found: UTF-8 text as stored (not trimmed), never empty
};

// The user's stored key of provider: absent when nothing, undecodable or
// empty text is stored; unanswered when the keychain could not say. Blocks
// while the keychain answers (seconds at worst): runs read it once, off the
// main thread, through ProviderKey.
StoredKey storedKey(AIProvider provider);

// A direct request to the vendor's API with the user's own key; 60 s time-out.
ModelRequest makeRequest(AIProvider provider, const QString &key, const QString &model, const QString &systemPrompt,
                         const QString &userPrompt, qint64 maxTokens);

// The model the judges and the summary use on the direct path.
QString directJudgingModel(AIProvider provider);

// Prices of a call to model (exact name) or, failing that, provider, at the
// current time.
Prices pricePerMillion(const QString &model, AIProvider provider);

// The instant Anthropic's higher prices apply from: 2026-09-01 00:00 UTC.
QDateTime priceSwitchInstant();

// "claude-haiku-4-5" for anthropic, none otherwise.
std::optional<QString> triageModel(AIProvider provider);

// The base URL with path appended to its own path (never replacing its last
// segment).
QUrl appendPath(const QUrl &base, const QString &path);

// Vendor API base URLs, from the build settings.
QUrl vendorBaseUrl(AIProvider provider);

} // namespace velmo::CloudProviderKit
