#pragma once

#include "records/review/category.h"
#include "records/review/pending_item.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// The pending "where should this go" question for an approved review item.
// Identified by id, which is fresh for every question.
struct AskRoute
{
    QUuid id{};
    // A copy of the item being approved.
    PendingItem item{};
    // "To-Do" or "Calendar".
    Category category{};
    // The user's edited text, routed with the answer.
    std::optional<QString> editedText{};

    bool operator==(const AskRoute &) const = default;
};

} // namespace velmo
