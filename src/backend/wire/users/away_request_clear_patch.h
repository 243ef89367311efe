#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// A payload of the users-row operations.
// Unlike every other payload, absent values are written as null: the clear
// gives none, so all four columns become null.
struct AwayRequestClearPatch
{
    std::optional<QString> away_msg_request{};
    std::optional<QString> away_ends_request{};
    std::optional<bool> away_enable_request{};
    std::optional<QString> away_request_at{};

    QJsonObject toJson() const;
};

} // namespace velmo
