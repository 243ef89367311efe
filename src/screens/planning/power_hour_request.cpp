/*
 * Chooses how a Power Hour request reaches a model, and runs that request under a time limit.
 * fetchPlan first awaits resolveCompleter, which prefers a provider built from the user's own key
 * and otherwise a managed proxy route. It then starts a clock timer that trips a CancelToken,
 * sends the prompts along the chosen route, and parses the reply. requestPlan is the proxy leg: it
 * asks the shared CloudBudget for admission, sends one request and books token usage from the
 * parsed reply. Own failures use negative codes: -1 for no route or no answer, -2 for bad format,
 * -3 for timeout and -4 for a refused budget.
 */
#include "screens/planning/power_hour_request.h"

#include "ai/cloud_budget.h"
#include "digest/complete_on_main_actor.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace velmo::PowerHourRequest {

namespace {

const QString proxyModel = u"claude-sonnet-5"_s;
const QString proxyStage = u"power_hour"_s;

PowerHourError statusError(int status)
{
    // The HTTP status serves as both the code and the number in the text, so 503 gives code 503
    // and "(503)".
    return PowerHourError::own(status, u"The AI service returned an error (%1). Try again."_s.arg(status));
}

PowerHourError timedOut()
{
    return PowerHourError::own(-3, u"Timed out waiting for the AI service. Check your connection and try again."_s);
}

PowerHourError providerError(const ProviderError &error)
{
    // Kept in the "ChatProvider" domain with the provider's status and text, so powerHourErrorText
    // adds its prefix.
    return {u"ChatProvider"_s, error.status(), error.text()};
}

} // namespace

QCoro::Task<Result<PowerHourRoute, PowerHourError>> resolveCompleter(std::optional<QString> accessToken,
                                                                     bool demoAccount)
{
    // The key is read off this thread: the keychain may take seconds.
    const VelmoSettings settings = VelmoSettings::load();
    const ChatProviderPtr provider = co_await ownKeyChatProvider(settings);
    // A non-null provider means an own key is stored; it is used even when Cloud AI is off or
    // nobody is signed in.
    if (provider)
        co_return PowerHourRoute{provider, std::nullopt};
    const bool cloudAI = settings.filterTier == AIFilterTier::cloudAI;
    // When managedAI yields nothing, control falls through to the -1 route error, the same as for
    // the demo account.
    if (cloudAI && !demoAccount) {
        if (std::optional<CloudProviderKit::ManagedAI> managed = CloudProviderKit::managedAI(accessToken))
            co_return PowerHourRoute{nullptr, std::move(managed)};
    }
    co_return PowerHourError::own(-1, powerHourNoRouteText(cloudAI, demoAccount));
}

QCoro::Task<Result<QString, PowerHourError>> requestPlan(QString systemPrompt, QString userPrompt,
                                                         CloudProviderKit::ManagedAI managed, CancelToken cancel)
{
    // Admission is asked before anything is sent, so a refused call sends nothing and books no
    // usage.
    if (CloudBudget::shared().admit(Clock::current().now()) != CloudBudget::Admission::admitted)
        co_return PowerHourError::own(-4, u"Daily AI budget reached \u2014 try again tomorrow."_s);

    ModelRequest request = CloudProviderKit::makeProxyRequest(
        managed, {proxyModel, std::move(systemPrompt), std::move(userPrompt), maxTokens, proxyStage});
    // The request's own timeout of 40 seconds sits below fetchPlan's 45-second clock limit.
    request.setTimeout(proxyTimeout);
    const ModelReply reply = co_await sendModelRequest(std::move(request), cancel);
    // Cancellation is checked before the reply's error code, so an aborted call reports the
    // cancelled code whatever error the transfer recorded.
    if (cancel.isCancelled())
        co_return PowerHourError{u"Network"_s, int(UrlLoadingCode::cancelled),
                                 urlLoadingDescription(UrlLoadingCode::cancelled)};
    if (reply.errorCode)
        co_return PowerHourError{u"Network"_s, int(*reply.errorCode), reply.errorText()};
    // A call that ended without an error code yet got no answer is reported as status -1.
    if (!reply.answered)
        co_return statusError(-1);
    if (reply.status != 200)
        co_return statusError(reply.status);

    // Every earlier return skips recordUsage, so usage is booked only for a 200 reply; an empty
    // parse.text is still returned, and fetchPlan turns it into -2.
    const CloudProviderKit::ChatParse parse = CloudProviderKit::parseChatReply(AIProvider::anthropic, reply.body);
    CloudBudget::shared().recordUsage(AIProvider::anthropic, proxyModel, proxyStage, parse.inTokens, parse.outTokens,
                                      parse.cacheWriteTokens, parse.cacheReadTokens, Clock::current().now());
    co_return parse.text;
}

QCoro::Task<PowerHourResult> fetchPlan(std::optional<QString> accessToken, QString situation, int minutes,
                                       QList<PowerHourTask> tasks, bool demoAccount)
{
    const Result<PowerHourRoute, PowerHourError> route =
        co_await resolveCompleter(std::move(accessToken), demoAccount);
    // A route failure returns before the timer starts, so choosing the route is outside the
    // 45-second limit.
    if (!route)
        co_return route.error();

    // The limit belongs to this request: the timer trips the token, which
    // aborts the call in flight, and a call that ends aborted books nothing.
    CancelToken cancel;
    // The connection's context is scope, a local object, so the lambda that holds expired by
    // reference cannot run after this frame ends.
    QObject scope;
    bool expired = false;
    ClockTimer *timer = Clock::current().createTimer(&scope);
    QObject::connect(timer, &ClockTimer::timeout, &scope, [&expired, cancel] {
        expired = true;
        cancel.cancel();
    });
    timer->start(timeLimit, false);

    const QString userPrompt = powerHourUserPrompt(situation, minutes, tasks);
    Result<QString, PowerHourError> reply;
    // A non-null provider is the own-key route; otherwise route resolution guaranteed that managed
    // is set.
    if (route->provider) {
        const ProviderResult<QString> completed =
            co_await completeOnMainActor(powerHourSystemPrompt, userPrompt, route->provider, cancel);
        if (completed)
            reply = completed.value();
        else
            reply = providerError(completed.error());
    } else {
        reply = co_await requestPlan(powerHourSystemPrompt, userPrompt, *route->managed, cancel);
    }
    timer->stop();
    // Expiry is checked before the reply, so a call aborted by the timer reports -3 instead of its
    // cancelled-transfer error.
    if (expired)
        co_return timedOut();
    if (!reply)
        co_return reply.error();
    // Only a reply without a parsable JSON object becomes -2; an object with no usable items is a
    // successful, empty plan.
    std::optional<PowerHourPlan> plan = parsePowerHourPlan(reply.value());
    if (!plan)
        co_return PowerHourError::own(-2, u"The AI response wasn't in the expected format. Try again."_s);
    co_return std::move(*plan);
}

} // namespace velmo::PowerHourRequest
