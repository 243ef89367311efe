#pragma once

#include "records/record_json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// The profile columns of one "users" row, upserted on "id" and merged, so a
// column left out keeps its stored value.
struct UsersProfileRow
{
    QUuid id{};
    std::optional<QString> email{};
    std::optional<QString> firstName{};
    std::optional<QString> zipCode{};
    // "apple_intelligence", "cloud_ai" or "smart_filter".
    std::optional<QString> aiFilterTier{};
    // "conservative", "balanced" or "permissive".
    std::optional<QString> filterSensitivity{};
    bool onboardingCompleted = false;

    QJsonObject toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("email", s.email);
        f("first_name", s.firstName);
        f("zip_code", s.zipCode);
        f("ai_filter_tier", s.aiFilterTier);
        f("filter_sensitivity", s.filterSensitivity);
        f("onboarding_completed", s.onboardingCompleted);
    }
};

// The row written after every sign-in; an existing row is left unchanged.
struct UsersIdentityRow
{
    QUuid id{};
    std::optional<QString> email{};

    QJsonObject toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("email", s.email);
    }
};

} // namespace velmo
