#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The kinds of action a pending item's action_type names, by raw value.
enum class ActionType { task, calendar_event, reminder, follow_up, payment };

// Exact, case-sensitive; any other text (such as "info") is none.
std::optional<ActionType> parseActionType(const QString &text);

// Whether an item of this action type goes to Calendar; everything else goes
// to Reminders. An unknown, non-empty type is logged on every call.
bool routeToCalendarForActionType(const std::optional<QString> &type);

// Whether the type is "calendar_event"; never logs.
bool isCalendarActionType(const std::optional<QString> &type);

} // namespace velmo
