#pragma once

#include "foundation/result.h"
#include "records/digest/velmo_content.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One row of daily_velmos: a user's digest for one day. The backend fills
// "generated_at"; at most one row exists per user and day.
struct DailyVelmo
{
    QUuid id{};
    QUuid userId{};
    // The local day, "yyyy-MM-dd".
    QString date{};
    // Always a nested object; a document sent as serialised text fails.
    VelmoContent contentJSON{};
    QDateTime generatedAt{};
    std::optional<QDateTime> pushSentAt{};

    bool operator==(const DailyVelmo &) const = default;

    static Result<DailyVelmo, QString> fromJson(const QJsonObject &object,
                                                DateCoding coding = DateCoding::backendTimestamp);
    // None when the document holds a number that is not finite.
    std::optional<QJsonObject> toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("date", s.date);
        f("content_json", s.contentJSON);
        f("generated_at", s.generatedAt);
        f("push_sent_at", s.pushSentAt);
    }
};

size_t qHash(const DailyVelmo &row, size_t seed = 0);

// The payload the digest generator upserts for the day.
struct DailyVelmoInsert
{
    QUuid userId{};
    QString date{};
    VelmoContent contentJSON{};

    // None when the document holds a number that is not finite.
    std::optional<QJsonObject> toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("date", s.date);
        f("content_json", s.contentJSON);
    }
};

} // namespace velmo
