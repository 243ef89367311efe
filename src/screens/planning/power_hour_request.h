#pragma once

#include "ai/chat_provider.h"
#include "ai/cloud_provider_kit.h"
#include "foundation/cancel_token.h"
#include "foundation/result.h"
#include "screens/planning/power_hour_plan.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace velmo {

using PowerHourResult = Result<PowerHourPlan, PowerHourError>;

// How a plan request reaches a model: the user's own key, or else the
// backend's model proxy with the signed-in user's token.
struct PowerHourRoute
{
    ChatProviderPtr provider;
    std::optional<CloudProviderKit::ManagedAI> managed;
};

// One Power Hour request, from choosing the route to the parsed plan. It
// keeps no state between calls and runs to its end whoever started it, so
// its usage is booked even after the sheet that asked has closed.
namespace PowerHourRequest {

inline constexpr std::chrono::seconds timeLimit{45};
inline constexpr std::chrono::seconds proxyTimeout{40};
inline constexpr int maxTokens = 900;

// The own key when one is stored, whatever the sign-in state; else the
// proxy when Cloud AI filters and accessToken is present, never for the
// demonstration account, which has no model; else -1 with the sheet's note.
// Reads the keychain off the main thread.
QCoro::Task<Result<PowerHourRoute, PowerHourError>> resolveCompleter(std::optional<QString> accessToken,
                                                                     bool demoAccount = false);

// One proxy call, admitted by the daily budget first (-4 when refused) and
// booked under "anthropic" and "power_hour" when it answers 200. Tripping
// cancel aborts it, and nothing is booked.
QCoro::Task<Result<QString, PowerHourError>> requestPlan(QString systemPrompt, QString userPrompt,
                                                         CloudProviderKit::ManagedAI managed, CancelToken cancel = {});

// The plan for a situation, minutes and tasks. The route is chosen first;
// the call and the parsing then have 45 seconds of clock time (-3 after),
// and a reply without a JSON object is -2.
QCoro::Task<PowerHourResult> fetchPlan(std::optional<QString> accessToken, QString situation, int minutes,
                                       QList<PowerHourTask> tasks, bool demoAccount = false);

} // namespace PowerHourRequest

} // namespace velmo
