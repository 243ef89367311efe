#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// The body of one insert into pending_items. The table supplies the id, the
// creation time and the status "pending". Empty optionals are left out, so an
// insert names no column it has no value for.
struct PendingItemInsert
{
    QUuid userId{};
    bool replyWorthy = false;
    QString sourceType{};
    std::optional<QString> sourceId{};
    std::optional<QDateTime> sourceDate{};
    QString rawContent{};
    std::optional<QString> aiSummary{};
    std::optional<double> confidenceScore{};
    std::optional<QString> suggestedDestination{};
    std::optional<QString> actionType{};
    std::optional<QString> suggestedTitle{};
    std::optional<QString> suggestedDate{};
    std::optional<QString> suggestedTime{};
    std::optional<QString> suggestedNotes{};
    std::optional<QString> sender{};
    std::optional<QString> context{};
    std::optional<QString> contextSummary{};
    std::optional<QString> groupName{};
    // "high" or "normal"; written, never read back.
    std::optional<QString> priority{};

    // None when the confidence is not a finite number.
    std::optional<QJsonObject> toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("source_type", s.sourceType);
        f("source_id", s.sourceId);
        f("source_date", s.sourceDate);
        f("context_summary", s.contextSummary);
        f("group_name", s.groupName);
        f("priority", s.priority);
        f("raw_content", s.rawContent);
        f("ai_summary", s.aiSummary);
        f("confidence_score", s.confidenceScore);
        f("reply_worthy", s.replyWorthy);
        f("suggested_destination", s.suggestedDestination);
        f("action_type", s.actionType);
        f("suggested_title", s.suggestedTitle);
        f("suggested_date", s.suggestedDate);
        f("suggested_time", s.suggestedTime);
        f("suggested_notes", s.suggestedNotes);
        f("sender", s.sender);
        f("context", s.context);
    }
};

} // namespace velmo
