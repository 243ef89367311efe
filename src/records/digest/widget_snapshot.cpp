#include "records/digest/widget_snapshot.h"

namespace velmo {

std::optional<WidgetSnapshot> WidgetSnapshot::fromJson(const QJsonObject &object, DateCoding coding, QString *error)
{
    return decodeRecord<WidgetSnapshot>(object, coding, error);
}

QJsonObject WidgetSnapshot::toJson(DateCoding coding) const
{
    // No floating-point fields (the date is written from whole milliseconds),
    // so encoding cannot fail.
    return *encodeRecord(*this, coding);
}

} // namespace velmo
