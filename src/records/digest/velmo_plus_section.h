#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// One produced custom section of a digest.
struct VelmoPlusSection
{
    QString title{};
    QStringList bullets{};
    // True when the lines are the generation's own explanation, not model
    // output.
    bool unavailable = false;

    bool operator==(const VelmoPlusSection &) const = default;

    QJsonObject toJson() const;
    static Result<VelmoPlusSection, QString> fromJson(const QJsonObject &object);

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("title", s.title);
        f("bullets", s.bullets);
        f("unavailable", s.unavailable);
    }
};

size_t qHash(const VelmoPlusSection &section, size_t seed = 0);

} // namespace velmo
