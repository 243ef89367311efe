#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// Required members must be present and non-null on reading; optional ones
// are left out when absent on writing. Dates travel as the backend's
// timestamp text.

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
