/*
 * Maps raw action_type texts to ActionType values and decides from them whether an item goes to
 * Calendar. Parsing is a linear scan over a fixed five-entry table; the two routing checks differ
 * only in whether an unknown type is logged.
 */
#include "app_state/rules/action_type.h"

#include "foundation/debug_log.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

std::optional<ActionType> parseActionType(const QString &text)
{
    static const std::array<std::pair<QString, ActionType>, 5> types = {{
        {u"task"_s, ActionType::task},
        {u"calendar_event"_s, ActionType::calendar_event},
        {u"reminder"_s, ActionType::reminder},
        {u"follow_up"_s, ActionType::follow_up},
        {u"payment"_s, ActionType::payment},
    }};
    for (const auto &[raw, type] : types) {
        if (raw == text)
            return type;
    }
    return std::nullopt;
}

bool routeToCalendarForActionType(const std::optional<QString> &type)
{
    // An absent or empty type routes to Reminders without a log line.
    if (!type || type->isEmpty())
        return false;
    const std::optional<ActionType> parsed = parseActionType(*type);
    if (!parsed) {
        debugLog(u"Routing: unknown action_type '"_s + *type + u"' — defaulting to Reminders. "_s
                 + u"Add a case to ActionType if this is a real type."_s);
        return false;
    }
    // Every known type other than calendar_event, such as "task", goes to Reminders.
    return *parsed == ActionType::calendar_event;
}

bool isCalendarActionType(const std::optional<QString> &type)
{
    return type && parseActionType(*type) == ActionType::calendar_event;
}

} // namespace velmo
