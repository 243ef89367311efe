#pragma once

#include "backend/supabase_service.h"
#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A partial update of one pending_items row. Only the fields that hold a
// value are written, so an update changes exactly the columns it names and
// can never empty one.
struct SupabaseService::ItemUpdate
{
    std::optional<QString> status{};
    std::optional<QString> routedTo{};
    std::optional<QString> routeChoice{};
    std::optional<QString> editedContent{};
    // ISO 8601 text; the update fills in the current time when absent.
    std::optional<QString> actionedAt{};
    std::optional<double> confidenceScore{};
    std::optional<QString> aiSummary{};
    std::optional<QString> suggestedDestination{};
    std::optional<QString> actionType{};
    std::optional<QString> suggestedTitle{};
    std::optional<QString> suggestedDate{};
    std::optional<QString> suggestedTime{};
    std::optional<QString> suggestedNotes{};

    // None when the confidence is not a finite number.
    std::optional<QJsonObject> toJson() const { return encodeRecord(*this); }

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("status", s.status);
        f("routed_to", s.routedTo);
        f("route_choice", s.routeChoice);
        f("edited_content", s.editedContent);
        f("actioned_at", s.actionedAt);
        f("confidence_score", s.confidenceScore);
        f("ai_summary", s.aiSummary);
        f("suggested_destination", s.suggestedDestination);
        f("action_type", s.actionType);
        f("suggested_title", s.suggestedTitle);
        f("suggested_date", s.suggestedDate);
        f("suggested_time", s.suggestedTime);
        f("suggested_notes", s.suggestedNotes);
    }
};

} // namespace velmo
