#pragma once

#include "backend/supabase_service.h"
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "backend/wire/send_request_row.h"
#include "mac/messages/away_message_sending.h"
#include "mac/messages/chat_database.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace velmo {

// What one manual away reply (from the away log or a phone request) is sent
// with. Whether it may still be sent is AwayMode::manualRefusal.
struct ManualAwaySend
{
    // The result of one manual send as the away log shows it.
    struct Outcome
    {
        // alreadySending: another path is replying to the same person now;
        // nothing was sent.
        enum class Kind { sent, unconfirmed, noConversation, failed, alreadySending };

        Kind kind = Kind::sent;
        QString reason; // failed only

        static Outcome sent() { return {Kind::sent, {}}; }
        static Outcome unconfirmed() { return {Kind::unconfirmed, {}}; }
        static Outcome noConversation() { return {Kind::noConversation, {}}; }
        static Outcome failed(QString reason) { return {Kind::failed, std::move(reason)}; }
        static Outcome alreadySending() { return {Kind::alreadySending, {}}; }

        bool operator==(const Outcome &) const = default;
    };

    QPointer<SupabaseService> supabase;
    std::shared_ptr<AwayMessageSending> sender;
    ChatDatabase chatDB;

    // What one reply asks for. contactKey is the key the reply is recorded
    // under; displayName is stored as the caller has it.
    struct Request
    {
        QString windowId;
        QString contactKey;
        QString handle;
        std::optional<QString> displayName;
        QDateTime triggerAt;
        QString body;

        // The reply to one row of the away log: the user's away message and
        // escalation for a named contact, the neutral sentence for anyone
        // else, recorded under the row's name as stored, else its handle, in
        // the settings' away window.
        static Request forRow(const SupabaseService::AwayReplyRow &row, const QString &windowId,
                              const QString &awayMessage, const QString &escalation);
    };

    // The line shown under the row, or none for a confirmed send.
    static std::optional<QString> statusText(const Outcome &outcome);

    // Sends body into the one-to-one chat with the handle and, once it went
    // out (confirmed or not), records it in away_replies as sent by the user.
    // Holds the person in AwaySendGuard from the call until the record is
    // written; a person already held gives alreadySending at once.
    // A failed record leaves the outcome as it is but is written to the debug
    // log, since a message went out that no row shows. The record's members
    // are copied first, so it need not outlive the call. Never throws.
    QCoro::Task<Outcome> send(Request request) const;
};

} // namespace velmo
