#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One action drawn from a message, waiting for the user's review: a row of
// pending_items as read back. Status is "pending", "routed", "dismissed" or
// "already_done"; days are "yyyy-MM-dd", times "HH:mm".
struct PendingItem
{
    QUuid id{};
    QUuid userId{};
    QString sourceType{};
    QString rawContent{};
    std::optional<QString> aiSummary{};
    std::optional<QString> editedContent{};
    std::optional<double> confidenceScore{};
    std::optional<bool> replyWorthy{};
    std::optional<QString> suggestedDestination{};
    QString status{};
    std::optional<QString> routedTo{};
    QDateTime createdAt{};
    std::optional<QDateTime> actionedAt{};
    std::optional<QString> actionType{};
    std::optional<QString> suggestedTitle{};
    std::optional<QString> suggestedDate{};
    std::optional<QString> suggestedTime{};
    std::optional<QString> suggestedNotes{};
    std::optional<QString> sender{};
    std::optional<QString> context{};
    std::optional<QString> sourceId{};
    std::optional<QDateTime> sourceDate{};
    std::optional<QString> contextSummary{};
    std::optional<QString> groupName{};

    bool operator==(const PendingItem &) const = default;

    // Whom or what the item came from, as the screens name it: the trimmed
    // sender, else "iMessage" for "imessage", else the source type with each
    // word capitalised.
    QString sourceLabel() const;

    // Strict comes-before predicates for std::stable_sort.
    // The review queue: higher confidence first (none counts as 0), then
    // later created first.
    static bool queueOrder(const PendingItem &a, const PendingItem &b);
    // As queueOrder, but none counts as 0.5: the queue after an undone bulk
    // dismissal.
    static bool restoreOrder(const PendingItem &a, const PendingItem &b);

    // A missing or null "raw_content" reads as empty text.
    static Result<PendingItem, QString> fromJson(const QJsonObject &object,
                                                 DateCoding coding = DateCoding::backendTimestamp);
    // None when the confidence is not a finite number.
    std::optional<QJsonObject> toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("source_type", s.sourceType);
        f("raw_content", s.rawContent, orEmpty);
        f("ai_summary", s.aiSummary);
        f("edited_content", s.editedContent);
        f("confidence_score", s.confidenceScore);
        f("reply_worthy", s.replyWorthy);
        f("suggested_destination", s.suggestedDestination);
        f("status", s.status);
        f("routed_to", s.routedTo);
        f("created_at", s.createdAt);
        f("actioned_at", s.actionedAt);
        f("action_type", s.actionType);
        f("suggested_title", s.suggestedTitle);
        f("suggested_date", s.suggestedDate);
        f("suggested_time", s.suggestedTime);
        f("suggested_notes", s.suggestedNotes);
        f("sender", s.sender);
        f("context", s.context);
        f("source_id", s.sourceId);
        f("source_date", s.sourceDate);
        f("context_summary", s.contextSummary);
        f("group_name", s.groupName);
    }
};

size_t qHash(const PendingItem &item, size_t seed = 0);

} // namespace velmo
