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

} // namespace velmo
