/*
 * Builds the JSON body for updating an away_replies row: status is always written, detail and
 * sent_at only when set, with the time encoded as backend timestamp text.
 */
#include "backend/wire/away_reply_status_patch.h"

#include "records/date_coding.h"

namespace velmo {

QJsonObject AwayReplyStatusPatch::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), status}};
    if (detail)
        object.insert(QStringLiteral("detail"), *detail);
    if (sentAt)
        object.insert(QStringLiteral("sent_at"), encodeDate(*sentAt, DateCoding::backendTimestamp));
    return object;
}

} // namespace velmo
