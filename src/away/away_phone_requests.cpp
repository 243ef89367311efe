// The phone's stop switch, change requests and manual-send requests, which it
// leaves in the backend for the Mac to pick up.
#include "away/away_service.h"
#include "away/away_send_guard.h"
#include "away/logging_p.h"

#include "away/away_reply_text.h"
#include "away/away_state_store.h"
#include "away/manual_away_send.h"
#include "backend/error_reporter.h"
#include "backend/wire/away_request.h"
#include "backend/wire/send_request_row.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Seven days: a window turned on without a usable end date ends then.
constexpr qint64 defaultAwaySeconds = 604800;

} // namespace

// Returns true only when the phone's stop switch was read as set and away mode was turned off
// here.
QCoro::Task<bool> AwayService::applyRemoteKill()
{
    if (!m_supabase)
        co_return false;
    QCoro::Task<bool> read = m_supabase->fetchAwayKill();
    if (!(co_await read))
        co_return false;

    // Settings are saved and synced before the switch is cleared, so away mode is off even if
    // clearing throws; that failure is only logged.
    VelmoSettings settings = VelmoSettings::load();
    settings.awayModeEnabled = false;
    VelmoSettings::save(settings);
    AwayStateStore::shared().sync(settings);
    try {
        if (m_supabase) {
            QCoro::Task<> clear = m_supabase->setAwayKill(false);
            co_await clear;
        }
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "stop switch not cleared:" << error.what();
    }
    if (m_supabase) {
        // Publishes the off state with no message.
        QCoro::Task<> publish = m_supabase->publishAwayState(false, std::nullopt);
        co_await publish;
    }
    debugLog(u"⚠️ AWAY MODE STOPPED REMOTELY (kill switch from iPhone)"_s);
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_mode_killed_remotely"_s,
                                   ErrorReporter::Severity::warning);
    co_return true;
}

// Applies the phone's pending change request to local settings, clears the request and publishes
// the result. Returns at once when there is no request or it is empty.
QCoro::Task<> AwayService::applyRemoteChanges()
{
    if (!m_supabase)
        co_return;
    QCoro::Task<std::optional<SupabaseService::AwayRequest>> read = m_supabase->fetchAwayRequests();
    const std::optional<SupabaseService::AwayRequest> request = co_await read;
    if (!request || request->isEmpty())
        co_return;

    VelmoSettings settings = VelmoSettings::load();
    QStringList applied;
    if (const std::optional<QString> &message = request->away_msg_request) {
        // A blank or whitespace-only message is refused. A message equal to the current one is not
        // counted as a change.
        if (message->trimmed().isEmpty()) {
            debugLog(u"⚠️ away: IGNORED an empty message request — refusing to overwrite the current away message with nothing."_s);
        } else if (*message != settings.awayMessage) {
            settings.awayMessage = *message;
            applied.append(u"message"_s);
        }
    }
    // Taken whenever present, even if unchanged, and counted as applied.
    if (request->away_ends_request) {
        settings.awayEndsAt = request->away_ends_request;
        applied.append(u"end date"_s);
    }
    // Only a change of the switch counts; asking to enable while already on does nothing.
    if (request->away_enable_request && *request->away_enable_request != settings.awayModeEnabled) {
        settings.awayModeEnabled = *request->away_enable_request;
        // Turning on starts a new window with a fresh upper-case id and start time. The end date
        // set just above is kept only if it lies after now. With none or a past date, the window
        // ends seven days from now.
        if (settings.awayModeEnabled) {
            const QDateTime now = Clock::current().now();
            settings.awayStartedAt = now;
            settings.awayWindowID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            if (!settings.awayEndsAt || *settings.awayEndsAt <= now)
                settings.awayEndsAt = now.addSecs(defaultAwaySeconds);
            applied.append(u"enabled"_s);
        } else {
            applied.append(u"disabled"_s);
        }
    }

    // When nothing was applied, settings are not saved and nothing is published.
    if (applied.isEmpty()) {
        // Cleared all the same, so a refused empty message is not retried.
        if (m_supabase) {
            QCoro::Task<> clear = m_supabase->clearAwayRequests();
            co_await clear;
        }
        co_return;
    }
    // Saves and syncs first, then clears the request, then publishes what settings now hold.
    VelmoSettings::save(settings);
    AwayStateStore::shared().sync(settings);
    if (m_supabase) {
        QCoro::Task<> clear = m_supabase->clearAwayRequests();
        co_await clear;
    }
    if (m_supabase) {
        QCoro::Task<> publish = m_supabase->publishAwayState(settings.awayModeEnabled, settings.awayMessage);
        co_await publish;
    }
    debugLog(u"Away: applied remote change from iPhone — "_s + applied.join(u", "_s));
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_remote_change_applied"_s,
                                   ErrorReporter::Severity::warning, {{u"applied"_s, applied.join(u","_s)}});
}

// Works through the manual-send requests the phone left pending. Each is resolved as refused,
// failed, unconfirmed or sent, or left for a later poll. Nothing happens without a signed-in user.
QCoro::Task<> AwayService::processManualSendRequests()
{
    if (!m_supabase)
        co_return;
    QCoro::Task<QList<SupabaseService::SendRequestRow>> read = m_supabase->fetchPendingSendRequests();
    const QList<SupabaseService::SendRequestRow> requests = co_await read;
    if (requests.isEmpty())
        co_return;
    const std::optional<QUuid> user = m_supabase ? m_supabase->currentUserID() : std::nullopt;
    if (!user)
        co_return;

    // Loaded once, so every request in this pass sees the same away message and switch.
    const VelmoSettings settings = VelmoSettings::load();
    const ManualAwaySend manual{m_supabase, m_sender, m_chatDB};

    for (const SupabaseService::SendRequestRow &request : requests) {
        // Captures the request by reference. Each call is awaited inside the same iteration, while
        // request is still the current element.
        const auto resolve = [this, &request](QString status, std::optional<QString> detail) -> QCoro::Task<> {
            if (m_supabase) {
                QCoro::Task<> write = m_supabase->resolveManualAwaySend(request.id, status, detail);
                co_await write;
            }
        };

        // Age and already-answered refusals are checked before the away switch, so a stale request
        // gets its age explanation even when away mode is off.
        const bool answered = co_await hasRepliedToday(*user, request.handle);
        if (const auto refusal = AwayMode::manualRefusal(request.trigger_message_at, answered, Clock::current().now())) {
            const QString explanation = AwayMode::staleExplanation(*refusal);
            debugLog(u"away manual send REFUSED for "_s + request.handle + u": "_s + explanation);
            co_await resolve(u"refused"_s, explanation);
            continue;
        }
        if (!settings.awayModeEnabled) {
            co_await resolve(u"refused"_s, u"Away mode was turned off before this could send."_s);
            continue;
        }

        // An empty display name counts as no name, so the handle becomes the contact key.
        const bool named = request.display_name && !request.display_name->isEmpty();
        const QString contactKey = named ? *request.display_name : request.handle;
        // A reply to them on its way (from an away log or the cycle): the
        // request waits for the next poll, which then sees that reply.
        if (AwaySendGuard::isSending(request.handle, contactKey)) {
            debugLog(u"away manual send WAITS for "_s + request.handle + u" — a reply to them is already being sent"_s);
            continue;
        }

        // Claimed before sending: a send waits up to its confirmation
        // window, and a request another pass already took is not sent twice.
        if (!m_supabase)
            co_return;
        // A failed claim and a claim lost to another pass both leave the request unresolved here.
        QCoro::Task<bool> claim = m_supabase->claimManualAwaySend(request.id);
        if (!(co_await claim)) {
            debugLog(u"away manual send NOT CLAIMED for "_s + request.handle
                     + u" — another pass has it, or the claim failed (then the next poll retries)"_s);
            continue;
        }

        ManualAwaySend::Request send;
        send.windowId = request.window_id;
        send.contactKey = contactKey;
        send.handle = request.handle;
        send.displayName = request.display_name;
        send.triggerAt = request.trigger_message_at;
        // Named senders get the user's away message with escalation; others get
        // manualDefaultMessage with no escalation text.
        send.body = named ? AwayMode::replyText(settings.awayMessage, settings.awayEscalation)
                          : AwayMode::replyText(AwayMode::manualDefaultMessage(), QString());
        const ManualAwaySend::Outcome outcome = co_await manual.send(send);
        const std::optional<QString> status = ManualAwaySend::statusText(outcome);
        // Each outcome maps onto a stored status. alreadySending is a refusal, and noConversation
        // and failed are failures. unconfirmed keeps its detail, and sent carries none.
        switch (outcome.kind) {
        case ManualAwaySend::Outcome::Kind::alreadySending:
            debugLog(u"away manual send REFUSED for "_s + request.handle + u": "_s + status.value_or(QString()));
            co_await resolve(u"refused"_s, status);
            break;
        case ManualAwaySend::Outcome::Kind::noConversation:
        case ManualAwaySend::Outcome::Kind::failed:
            debugLog(u"away manual send FAILED for "_s + request.handle + u": "_s + status.value_or(QString()));
            co_await resolve(u"failed"_s, status);
            break;
        case ManualAwaySend::Outcome::Kind::unconfirmed:
            co_await resolve(u"unconfirmed"_s, status);
            break;
        case ManualAwaySend::Outcome::Kind::sent:
            debugLog(u"away manual send SENT to "_s + request.handle);
            co_await resolve(u"sent"_s, std::nullopt);
            break;
        }
    }
}

} // namespace velmo
