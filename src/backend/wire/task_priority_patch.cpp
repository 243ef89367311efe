/*
 * Encodes a priority change as a one-member JSON object, sending the string without checking it.
 */
#include "backend/wire/task_priority_patch.h"

namespace velmo {

QJsonObject TaskPriorityPatch::toJson() const
{
    return {{QStringLiteral("priority"), priority}};
}

} // namespace velmo
