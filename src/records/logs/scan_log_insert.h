#pragma once

#include "records/record_json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One row of scan_logs, written when a scan finishes; the newest row tells
// the phone app when the Mac last scanned.
struct ScanLogInsert
{
    QUuid userId{};
    QString sourceType{};
    qint64 itemsFound = 0;
    std::optional<qint64> messagesReviewed{};

    QJsonObject toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("source_type", s.sourceType);
        f("items_found", s.itemsFound);
        f("messages_reviewed", s.messagesReviewed);
    }
};

} // namespace velmo
