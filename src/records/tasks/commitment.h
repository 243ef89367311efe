#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// A promise the user made in a sent message: one entry of the local
// commitment ledger.
struct Commitment
{
    QUuid id{};
    // The GUID of the sent message the promise came from.
    QString sourceGUID{};
    QString text{};
    std::optional<QDateTime> dueDate{};
    std::optional<QString> recipient{};
    std::optional<QString> recipientHandle{};
    std::optional<QString> location{};
    std::optional<QString> evidence{};
    // Found by the model rather than by a rule.
    bool viaAI = false;
    QDateTime createdAt{};
    std::optional<QDateTime> doneAt{};

    bool operator==(const Commitment &) const = default;

    // The ledger's stored form: the field names as keys.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("sourceGUID", s.sourceGUID);
        f("text", s.text);
        f("dueDate", s.dueDate);
        f("recipient", s.recipient);
        f("recipientHandle", s.recipientHandle);
        f("location", s.location);
        f("evidence", s.evidence);
        f("viaAI", s.viaAI);
        f("createdAt", s.createdAt);
        f("doneAt", s.doneAt);
    }
};

inline size_t qHash(const Commitment &commitment, size_t seed = 0)
{
    return hashRecord(commitment, seed);
}

// A commitment as a row of the backend table commitments (conflict columns
// "user_id,source_guid").
struct CommitmentRow
{
    QUuid id{};
    QUuid userId{};
    QString sourceGuid{};
    QString content{};
    std::optional<QDateTime> dueDate{};
    std::optional<QString> recipient{};
    std::optional<QString> recipientHandle{};
    std::optional<QString> location{};
    std::optional<QString> evidence{};
    bool viaAi = false;
    QDateTime createdAt{};
    std::optional<QDateTime> doneAt{};

    static CommitmentRow fromCommitment(const Commitment &commitment, const QUuid &userId);

    QJsonObject toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("source_guid", s.sourceGuid);
        f("content", s.content);
        f("due_date", s.dueDate);
        f("recipient", s.recipient);
        f("recipient_handle", s.recipientHandle);
        f("location", s.location);
        f("evidence", s.evidence);
        f("via_ai", s.viaAi);
        f("created_at", s.createdAt);
        f("done_at", s.doneAt);
    }
};

} // namespace velmo
