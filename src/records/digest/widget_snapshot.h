#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The summary of the user's day handed to widgets and the spoken intent
// through the file "velmo-snapshot.json". Every key is written and required;
// the file's dates are seconds since 2001-01-01 UTC.
struct WidgetSnapshot
{
    QString greeting{};
    QString weatherLine{};
    QString weatherSymbol{};
    QString temperature{};
    qint64 reviewCount = 0;
    QStringList plate{};
    QString velmoSummary{};
    QDateTime updatedAt{};

    static Result<WidgetSnapshot, QString> fromJson(const QJsonObject &object,
                                                  DateCoding coding = DateCoding::referenceSeconds);
    QJsonObject toJson(DateCoding coding = DateCoding::referenceSeconds) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("greeting", s.greeting);
        f("weatherLine", s.weatherLine);
        f("weatherSymbol", s.weatherSymbol);
        f("temperature", s.temperature);
        f("reviewCount", s.reviewCount);
        f("plate", s.plate);
        f("velmoSummary", s.velmoSummary);
        f("updatedAt", s.updatedAt);
    }
};

} // namespace velmo
