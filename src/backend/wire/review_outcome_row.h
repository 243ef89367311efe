#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// One insert into review_outcomes: what the user decided about an item
// outside the normal routing.
struct ReviewOutcomeRow
{
    QString userId{};
    // Left out when the outcome names no item.
    std::optional<QString> itemId{};
    QString verdict{};
    // Always written, possibly empty.
    QList<QString> editedFields{};

    QJsonObject toJson() const { return *encodeRecord(*this); }

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("item_id", s.itemId);
        f("verdict", s.verdict);
        f("edited_fields", s.editedFields);
    }
};

// The creation time of one review_outcomes row, as read back.
struct ReviewOutcomeTimeRow
{
    std::optional<QDateTime> createdAt{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("created_at", s.createdAt);
    }
};

} // namespace velmo
