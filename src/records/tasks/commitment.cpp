/*
 * Converts a ledger commitment into a backend row, adding the owning user's id and renaming text
 * to content, then encodes the row with snake_case column keys through the shared record encoder.
 */
#include "records/tasks/commitment.h"

namespace velmo {

CommitmentRow CommitmentRow::fromCommitment(const Commitment &commitment, const QUuid &userId)
{
    // Every field carries over unchanged; only the user id is new.
    return CommitmentRow{
        .id = commitment.id,
        .userId = userId,
        .sourceGuid = commitment.sourceGUID,
        .content = commitment.text,
        .dueDate = commitment.dueDate,
        .recipient = commitment.recipient,
        .recipientHandle = commitment.recipientHandle,
        .location = commitment.location,
        .evidence = commitment.evidence,
        .viaAi = commitment.viaAI,
        .createdAt = commitment.createdAt,
        .doneAt = commitment.doneAt,
    };
}

QJsonObject CommitmentRow::toJson(DateCoding coding) const
{
    // No floating-point fields, so encoding cannot fail.
    return *encodeRecord(*this, coding);
}

} // namespace velmo
