#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// The rows of away mode's tables (the others: away_candidate_row.h,
// send_request_row.h). Required members must be present and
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

} // namespace velmo
