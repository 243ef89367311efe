#pragma once

#include "ai/chat_provider.h"
#include "ai/cloud_provider_kit.h"
#include "digest/velmo_plus_runner.h"
#include "foundation/result.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

// Why a digest model call failed: "VelmoAI" (the generator's calls) or
// "VelmoPlus" (the custom sections) with -4 for a budget refusal or the
// HTTP status (-1 without one); "Provider" for an own-key failure and
// "Network" for a failed transfer, each with the underlying text. No text
// ever quotes a request address, which can carry a key.
struct DigestAIError
{
    QString domain;
    int code = 0;
    QString text;

    bool operator==(const DigestAIError &) const = default;
};

struct DigestCompletion
{
    QString text;
    qint64 inTokens = 0;
    qint64 outTokens = 0;

    bool operator==(const DigestCompletion &) const = default;
};

// The token counts of one run's custom-section calls, read by the generator
// afterwards.
struct UsageBox
{
    qint64 inTokens = 0;
    qint64 outTokens = 0;
};
using UsageBoxPtr = std::shared_ptr<UsageBox>;

inline constexpr auto digestAIDomain = "VelmoAI";
inline constexpr auto velmoPlusAIDomain = "VelmoPlus";
inline constexpr std::chrono::milliseconds digestRequestTimeout{40000};
inline constexpr qint64 velmoPlusMaxTokens = 1200;

// One completion for the digest. With a provider the user's own key answers
// and nothing is booked here; otherwise the model proxy does, after the
// daily budget admitted the call, and a 200 reply is booked under
// "anthropic" and "morning_velmo". maxTokens applies to the proxy only.
// Needs a provider or managed credentials. Call on the main thread.
QCoro::Task<Result<DigestCompletion, DigestAIError>> completeDigestAI(QString systemPrompt, QString userPrompt,
                                                                      qint64 maxTokens, ChatProviderPtr provider,
                                                                      std::optional<CloudProviderKit::ManagedAI> managed);

// The same for the custom sections: at most 1200 tokens on the proxy, the
// counts added to box, errors in the "VelmoPlus" domain.
QCoro::Task<Result<QString, DigestAIError>> completeModulesAI(QString systemPrompt, QString userPrompt,
                                                              ChatProviderPtr provider, UsageBoxPtr box,
                                                              std::optional<CloudProviderKit::ManagedAI> managed);

// The custom-section runner's failure for a digest call's error.
VelmoPlusCallFailure velmoPlusCallFailure(const DigestAIError &error);

} // namespace velmo
