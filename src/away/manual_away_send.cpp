/*
 * Carries out one manual away reply and turns its result into the line the away log shows. forRow
 * builds a request from a stored reply row, taking the wording from AwayMode and choosing the key
 * the reply is recorded under. send holds the person in AwaySendGuard, looks up the one-to-one
 * chat off the main thread and sends through Messages. For a sent or unconfirmed result it inserts
 * an away_replies row when a user is signed in. statusText maps each outcome kind to its status
 * line.
 */
#include "away/manual_away_send.h"

#include "away/away_reply_text.h"
#include "away/away_send_guard.h"
#include "backend/rest/rest_rows.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/uuid_text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

std::optional<QString> ManualAwaySend::statusText(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Kind::sent:
        return std::nullopt;
    case Outcome::Kind::unconfirmed:
        return u"Sent — not confirmed yet."_s;
    case Outcome::Kind::noConversation:
        return u"No existing conversation with this number to reply into."_s;
    case Outcome::Kind::failed:
        return u"Couldn't send: "_s + outcome.reason;
    case Outcome::Kind::alreadySending:
        return u"A reply to them is already being sent."_s;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

ManualAwaySend::Request ManualAwaySend::Request::forRow(const SupabaseService::AwayReplyRow &row, const QString &windowId,
                                                        const QString &awayMessage, const QString &escalation)
{
    // The candidate carries only what the row holds: one inbound message at the trigger time,
    // marked actionable, named by the row's display name.
    AwayMode::Candidate candidate;
    candidate.handle = row.handle;
    candidate.resolvedContact = row.display_name;
    candidate.inboundCount = 1;
    candidate.newestInbound = row.trigger_message_at;
    candidate.hasActionable = true;

    Request request;
    request.windowId = windowId;
    // An empty display name counts as unnamed. For example, a row with name "" and handle
    // +10000000000 is recorded under contactKey +10000000000.
    const bool named = row.display_name && !row.display_name->isEmpty();
    request.contactKey = named ? *row.display_name : row.handle;
    request.handle = row.handle;
    request.displayName = row.display_name;
    request.triggerAt = row.trigger_message_at;
    request.body = AwayMode::replyTextOrDefault(candidate, awayMessage, escalation);
    return request;
}

QCoro::Task<ManualAwaySend::Outcome> ManualAwaySend::send(Request request) const
{
    // Taken before the first suspension: two presses at once see each other.
    const std::optional<AwaySendGuard::Hold> hold = AwaySendGuard::take(request.handle, request.contactKey);
    if (!hold)
        co_return Outcome::alreadySending();
    // This QPointer copy turns null if the backend is destroyed while the send is awaited; the
    // user lookup below checks it for that.
    const QPointer<SupabaseService> backend = supabase;
    const std::shared_ptr<AwayMessageSending> messages = sender;
    const ChatDatabase database = chatDB;

    const QString handle = request.handle;
    // The Messages database is read on a worker thread from a copy captured by value. No direct
    // chat GUID, or no sender object, ends in noConversation before anything is sent.
    auto chatLookup = QtConcurrent::run([database, handle] { return database.directChatGUID(handle); });
    if (!(co_await chatLookup) || !messages)
        co_return Outcome::noConversation();

    QCoro::Task<AwaySendResult> delivery = messages->sendViaMessages(request.body, request.handle);
    const AwaySendResult result = co_await delivery;
    switch (result.kind) {
    case AwaySendResult::Kind::Failed:
        co_return Outcome::failed(result.reason);
    case AwaySendResult::Kind::Blocked:
        co_return Outcome::failed(u"Messages automation isn't granted"_s);
    case AwaySendResult::Kind::Sent:
    case AwaySendResult::Kind::Unconfirmed:
        break;
    }
    // An unconfirmed result still counts as a message that went out. It is recorded with status
    // unconfirmed and its own detail, not as a failure.
    const bool confirmed = result.kind == AwaySendResult::Kind::Sent;

    // With no backend or no signed-in user, nothing is recorded, yet the outcome still reports the
    // send.
    const std::optional<QUuid> user = backend ? backend->currentUserID() : std::nullopt;
    if (user) {
        SupabaseService::AwayReplyRow row;
        row.user_id = uuidText(*user);
        row.window_id = request.windowId;
        row.contact_key = request.contactKey;
        row.handle = request.handle;
        row.display_name = request.displayName;
        row.trigger_message_at = request.triggerAt;
        row.body = request.body;
        row.status = confirmed ? u"sent"_s : u"unconfirmed"_s;
        row.detail = confirmed ? u"SENT BY YOU from the away log"_s
                               : u"SENT BY YOU from the away log — not confirmed yet"_s;
        row.sent_at = Clock::current().now();
        try {
            QCoro::Task<> insert = backend->insertAwayReply(row);
            co_await insert;
        } catch (const std::exception &error) {
            // The reply went out; only its record is lost, and the log is
            // the one place left that says so.
            debugLog(u"Manual away reply to "_s + request.handle + u" was sent but not recorded: "_s
                     + RestRows::description(error));
        }
    }
    co_return confirmed ? Outcome::sent() : Outcome::unconfirmed();
}

} // namespace velmo
