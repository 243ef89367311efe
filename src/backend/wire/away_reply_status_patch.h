#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// Away mode's update of its own away_replies rows once a send has an outcome.
// A detail or send time left out keeps the stored value.
struct AwayReplyStatusPatch
{
    QString status{};
    std::optional<QString> detail{};
    std::optional<QDateTime> sentAt{};

    QJsonObject toJson() const;
};

} // namespace velmo
