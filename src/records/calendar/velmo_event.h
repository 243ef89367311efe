#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One of the user's own calendar events, a row of velmo_events as read back.
// Days are "yyyy-MM-dd", times "HH:mm".
struct VelmoEvent
{
    QUuid id{};
    QUuid userId{};
    QString title{};
    std::optional<QString> startDate{};
    std::optional<QString> startTime{};
    std::optional<QString> endDate{};
    std::optional<QString> notes{};
    // The pending item the event was routed from.
    std::optional<QUuid> sourceItemId{};
    QDateTime createdAt{};

    bool operator==(const VelmoEvent &) const = default;

    static Result<VelmoEvent, QString> fromJson(const QJsonObject &object,
                                                DateCoding coding = DateCoding::backendTimestamp);
    QJsonObject toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("title", s.title);
        f("start_date", s.startDate);
        f("start_time", s.startTime);
        f("end_date", s.endDate);
        f("notes", s.notes);
        f("source_item_id", s.sourceItemId);
        f("created_at", s.createdAt);
    }
};

size_t qHash(const VelmoEvent &event, size_t seed = 0);

// The body of one insert into velmo_events; the table supplies the id and the
// creation time.
struct VelmoEventInsert
{
    QUuid userId{};
    QString title{};
    std::optional<QString> startDate{};
    std::optional<QString> startTime{};
    std::optional<QString> endDate{};
    std::optional<QString> notes{};
    std::optional<QUuid> sourceItemId{};

    QJsonObject toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("title", s.title);
        f("start_date", s.startDate);
        f("start_time", s.startTime);
        f("end_date", s.endDate);
        f("notes", s.notes);
        f("source_item_id", s.sourceItemId);
    }
};

} // namespace velmo
