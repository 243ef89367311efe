/*
 * Converts a local waiting-on ledger entry into its backend row, adding the owning user's id, and
 * encodes that row with snake_case column keys through the shared record encoder.
 */
#include "records/tasks/waiting_on.h"

namespace velmo {

WaitingOnRow WaitingOnRow::fromWaitingOn(const WaitingOn &entry, const QUuid &userId)
{
    return WaitingOnRow{
        .id = entry.id,
        .userId = userId,
        .sourceGuid = entry.sourceGUID,
        .ask = entry.ask,
        .contact = entry.contact,
        .contactHandle = entry.contactHandle,
        .evidence = entry.evidence,
        .createdAt = entry.createdAt,
        .repliedAt = entry.repliedAt,
    };
}

QJsonObject WaitingOnRow::toJson(DateCoding coding) const
{
    // No floating-point fields, so encoding cannot fail.
    return *encodeRecord(*this, coding);
}

} // namespace velmo
