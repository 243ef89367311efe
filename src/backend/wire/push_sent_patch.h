#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace velmo {

// Marks a daily_velmos row as pushed to the phone.
struct PushSentPatch
{
    // Whole seconds in UTC with "Z".
    QString pushSentAt{};

    static PushSentPatch at(const QDateTime &moment);
    QJsonObject toJson() const;
};

} // namespace velmo
