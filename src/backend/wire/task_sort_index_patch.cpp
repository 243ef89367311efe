/*
 * Encodes a sort position change, writing the index as a JSON number, or as null when absent.
 */
#include "backend/wire/task_sort_index_patch.h"

#include <QJsonValue>

namespace velmo {

QJsonObject TaskSortIndexPatch::toJson() const
{
    return {{QStringLiteral("sort_index"), sortIndex ? QJsonValue(*sortIndex) : QJsonValue(QJsonValue::Null)}};
}

} // namespace velmo
