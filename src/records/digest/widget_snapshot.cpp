#include "records/digest/widget_snapshot.h"

namespace velmo {

Result<WidgetSnapshot, QString> WidgetSnapshot::fromJson(const QJsonObject &object, DateCoding coding)
{
    return decodeRecord<WidgetSnapshot>(object, coding);
}

QJsonObject WidgetSnapshot::toJson(DateCoding coding) const
{
    // No floating-point fields (the date is written from whole milliseconds),
    // so encoding cannot fail.
    return *encodeRecord(*this, coding);
}

} // namespace velmo
