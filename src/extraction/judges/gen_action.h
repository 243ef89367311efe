#pragma once

#include "platform/on_device_model.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// The verdict the on-device model fills by guided generation: ten properties,
// in the order the model generates them.
struct GenAction
{
    bool actionable = false;
    double confidence = 0.0;
    QString actionType;
    QString title;
    QString date; // empty when none
    QString time; // empty when none
    QString notes;
    QString category;
    QString summary;
    QString priority; // "normal" or "high"

    // The schema handed to the model with every request.
    static const GenerationSchema &generationSchema();
    // The value from generated content; none when a property is missing or
    // of another kind.
    static std::optional<GenAction> fromGenerated(const QJsonObject &values);

    friend bool operator==(const GenAction &, const GenAction &) = default;
};

} // namespace velmo
