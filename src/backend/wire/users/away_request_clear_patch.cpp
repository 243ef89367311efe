/*
 * Encodes the away-request clear as four named columns, each written as its value or as JSON null,
 * so no member is ever left out of the object.
 */
#include "backend/wire/users/away_request_clear_patch.h"

#include <QJsonValue>

namespace velmo {

namespace {

// Turns an empty optional into an explicit JSON null instead of omitting the key; a set bool
// becomes a JSON boolean and a set string a JSON string.
template<typename T>
QJsonValue valueOrNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject AwayRequestClearPatch::toJson() const
{
    return {
        {QStringLiteral("away_msg_request"), valueOrNull(away_msg_request)},
        {QStringLiteral("away_ends_request"), valueOrNull(away_ends_request)},
        {QStringLiteral("away_enable_request"), valueOrNull(away_enable_request)},
        {QStringLiteral("away_request_at"), valueOrNull(away_request_at)},
    };
}

} // namespace velmo
