#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// The rows of away mode's three tables. Required members must be present and
// non-null on reading; optional ones are left out when absent on writing.
// Dates travel as the backend's timestamp text.

// One sender an away cycle considered for one trigger message.
struct SupabaseService::AwayReplyRow
{
    static constexpr auto columns = "user_id,window_id,contact_key,handle,display_name,trigger_message_at,body,"
                                    "status,detail,sent_at,reason,would_qualify,gate_trace";

    QString user_id{};
    QString window_id{};
    QString contact_key{};
    QString handle{};
    std::optional<QString> display_name{};
    QDateTime trigger_message_at{};
    std::optional<QString> body{};
    // "skipped" marks a sender considered and not answered.
    QString status{};
    std::optional<QString> detail{};
    std::optional<QDateTime> sent_at{};
    std::optional<QString> reason{};
    std::optional<bool> would_qualify{};
    // The decision's gate trace as JSON text.
    std::optional<QString> gate_trace{};

    // "contact_key|1768478400.0|reason", the status standing in for a missing
    // reason; the time is seconds since 1970 in the shortest exact form.
    QString identity() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.user_id);
        f("window_id", s.window_id);
        f("contact_key", s.contact_key);
        f("handle", s.handle);
        f("display_name", s.display_name);
        f("trigger_message_at", s.trigger_message_at);
        f("body", s.body);
        f("status", s.status);
        f("detail", s.detail);
        f("sent_at", s.sent_at);
        f("reason", s.reason);
        f("would_qualify", s.would_qualify);
        f("gate_trace", s.gate_trace);
    }
};

// The scanner's reply-worthiness verdict on one received message.
struct SupabaseService::AwayCandidateRow
{
    static constexpr auto columns = "user_id,source_id,handle,message_at,reply_worthy,confidence,actionable,verdict";

    QString user_id{};
    QString source_id{};
    QString handle{};
    QDateTime message_at{};
    bool reply_worthy = false;
    double confidence = 0;
    bool actionable = false;
    std::optional<QString> verdict{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.user_id);
        f("source_id", s.source_id);
        f("handle", s.handle);
        f("message_at", s.message_at);
        f("reply_worthy", s.reply_worthy);
        f("confidence", s.confidence);
        f("actionable", s.actionable);
        f("verdict", s.verdict);
    }
};

// A reply the phone asked the Mac to send.
struct SupabaseService::SendRequestRow
{
    static constexpr auto columns =
        "id,window_id,handle,display_name,trigger_message_at,requested_at,status,outcome_detail";

    QString id{};
    QString window_id{};
    QString handle{};
    std::optional<QString> display_name{};
    QDateTime trigger_message_at{};
    QDateTime requested_at{};
    // "pending" until resolved.
    QString status{};
    std::optional<QString> outcome_detail{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("window_id", s.window_id);
        f("handle", s.handle);
        f("display_name", s.display_name);
        f("trigger_message_at", s.trigger_message_at);
        f("requested_at", s.requested_at);
        f("status", s.status);
        f("outcome_detail", s.outcome_detail);
    }
};

// The outcome of one send request.
struct SendRequestResolvePatch
{
    // "sent", "unconfirmed", "failed" or "refused".
    QString status{};
    std::optional<QString> outcome_detail{};
    QDateTime resolved_at{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("status", s.status);
        f("outcome_detail", s.outcome_detail);
        f("resolved_at", s.resolved_at);
    }
};

} // namespace velmo
