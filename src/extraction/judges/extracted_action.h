#pragma once

#include "foundation/settings/stored_enum.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace velmo {

// The verdict on one judged message unit, whichever route made it.
struct ExtractedAction
{
    // Which route decided.
    enum class Judge { Gate, Model, Heuristic };

    bool actionable = false;
    double confidence = 0.0; // 0 to 1
    QString actionType; // "calendar_event", "task", "payment" or "info"
    QString title;
    std::optional<QString> date; // "yyyy-MM-dd"
    std::optional<QString> time; // "HH:mm"
    std::optional<QString> notes;
    QString category; // "Work" or "Personal"
    QString summary;
    bool replyWorthy = false;
    std::optional<QString> priority; // "high" or none
    Judge judgedBy = Judge::Heuristic;
    bool degraded = false; // a fallback decided after the cloud judge gave nothing

    bool isModelJudged() const { return judgedBy == Judge::Model; }
    // The group the review list shows the item under.
    QString displayCategory() const;

    // Compact JSON with the keys in field order; absent optionals left out.
    QByteArray toJson() const;
    // Strict: every non-optional key present with its JSON type.
    static std::optional<ExtractedAction> fromJson(const QByteArray &json);
    static std::optional<ExtractedAction> fromJsonObject(const QJsonObject &object);

    friend bool operator==(const ExtractedAction &, const ExtractedAction &) = default;
};

size_t qHash(const ExtractedAction &action, size_t seed = 0);

template<>
struct StoredEnumCases<ExtractedAction::Judge>
{
    static constexpr std::array<std::pair<ExtractedAction::Judge, const char *>, 3> cases{{
        {ExtractedAction::Judge::Gate, "gate"},
        {ExtractedAction::Judge::Model, "model"},
        {ExtractedAction::Judge::Heuristic, "heuristic"},
    }};
};

} // namespace velmo
