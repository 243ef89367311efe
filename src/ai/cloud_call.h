#pragma once

#include "ai/cloud_budget.h"
#include "ai/cloud_call_options.h"
#include "ai/cloud_provider_kit.h"
#include "ai/model_request.h"
#include "ai/provider_key.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Where a run's cloud calls go: the backend's model proxy when managed is
// set, else the user's own key, read once for the whole run.
struct CloudRoute
{
    CloudRoute() = default;
    CloudRoute(CloudProviderKit::ManagedAI proxy)
        : managed(std::move(proxy))
    {
    }
    CloudRoute(std::optional<CloudProviderKit::ManagedAI> proxy, std::shared_ptr<ProviderKey> key = nullptr)
        : managed(std::move(proxy))
        , ownKey(std::move(key))
    {
    }
    CloudRoute(std::shared_ptr<ProviderKey> key)
        : ownKey(std::move(key))
    {
    }

    std::optional<CloudProviderKit::ManagedAI> managed;
    std::shared_ptr<ProviderKey> ownKey;

    bool exists() const { return managed || ownKey; }
    bool proxied() const { return managed.has_value(); }
    // The provider that answers: Anthropic's behind the proxy.
    AIProvider provider() const;
};

// One model call as its caller configures it.
struct CloudCall
{
    QString system;
    QString user;
    qint64 maxTokens = 1024;
    QString proxyStage; // the "stage" of the proxy's request body
    QString usageStage; // where the usage of a 200 reply is booked
    // The route's judging model when none.
    std::optional<QString> model;
    CloudCallOptions options;
    int attempts = 1;
    // The pause after each failed attempt, by attempt; the last one repeats.
    QList<std::chrono::milliseconds> pauses;
    // Every failed status is retried, not only the busy ones (429, 502, 503,
    // 504, 522).
    bool retryEveryStatus = false;
    bool sendRequestId = false;
    // Whether a 200 reply's text is what the caller wanted; none takes any.
    std::function<bool(const QString &text)> usable;
    // An unusable reply is retried while attempts are left.
    bool retryUnusable = false;
    // Told of each failed transfer: attempt number, reply, request id (empty
    // without one).
    std::function<void(int attempt, const ModelReply &reply, const QString &requestId)> onTransferFailed;
};

struct CloudCallOutcome
{
    enum class Kind {
        answered,       // a usable 200 reply
        noKey,          // own-key route without a stored key: nothing admitted
        keyUnanswered,  // the keychain did not answer this run: nothing admitted
        refused,        // the budget refused: nothing sent
        transferFailed, // the last attempt's transfer failed
        statusFailed,   // the last reply's status was not 200
        unusable,       // the last 200 reply was not usable
        cancelled,      // the token tripped: nothing more is sent
    };

    Kind kind = Kind::noKey;
    AIProvider provider = AIProvider::anthropic; // the one that answered
    QString model;
    ModelReply reply;                  // the last reply
    CloudProviderKit::ChatParse parse; // of the last 200 reply

    bool ok() const { return kind == Kind::answered; }
};

// Runs one call on route: the key (once per run), admission by budget once
// per call, the attempts with their pauses, the usage of every 200 reply
// booked in budget. Stops at once when the call's token trips. Main thread.
QCoro::Task<CloudCallOutcome> runCloudCall(CloudRoute route, CloudCall call, CloudBudget *budget = nullptr);

} // namespace velmo
