#pragma once

#include "backend/supabase_service.h"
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
        enum class Kind { sent, unconfirmed, noConversation, failed };

        Kind kind = Kind::sent;
        QString reason; // failed only

        static Outcome sent() { return {Kind::sent, {}}; }
        static Outcome unconfirmed() { return {Kind::unconfirmed, {}}; }
        static Outcome noConversation() { return {Kind::noConversation, {}}; }
        static Outcome failed(QString reason) { return {Kind::failed, std::move(reason)}; }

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
    };

    // The line shown under the row, or none for a confirmed send.
    static std::optional<QString> statusText(const Outcome &outcome);

    // Sends body into the one-to-one chat with the handle and, once it went
    // out (confirmed or not), records it in away_replies as sent by the user;
    // a failed record is ignored. The record's members are copied first, so
    // it need not outlive the call. Never throws.
    QCoro::Task<Outcome> send(Request request) const;
};

} // namespace velmo
