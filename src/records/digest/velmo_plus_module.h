#pragma once

#include "foundation/result.h"
#include "records/digest/velmo_plus_template.h"
#include "records/record_json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// A custom digest section the user defined: a template and the user's blank.
struct VelmoPlusModule
{
    QUuid id{};
    VelmoPlusTemplate template_ = VelmoPlusTemplate::custom;
    QString blank{};
    bool enabled = false;

    bool operator==(const VelmoPlusModule &) const = default;

    QJsonObject toJson() const;
    // Every key is required; "template" must be one of the raw texts exactly.
    static Result<VelmoPlusModule, QString> fromJson(const QJsonObject &object);

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("template", s.template_);
        f("blank", s.blank);
        f("enabled", s.enabled);
    }
};

size_t qHash(const VelmoPlusModule &module, size_t seed = 0);

} // namespace velmo
