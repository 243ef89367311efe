#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// Something the user asked of someone and waits for: one entry of the local
// waiting-on ledger.
struct WaitingOn
{
    QUuid id{};
    // The GUID of the sent message holding the ask.
    QString sourceGUID{};
    QString ask{};
    std::optional<QString> contact{};
    std::optional<QString> contactHandle{};
    std::optional<QString> evidence{};
    QDateTime createdAt{};
    std::optional<QDateTime> repliedAt{};

    bool operator==(const WaitingOn &) const = default;

    // The ledger's stored form: the field names as keys.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("sourceGUID", s.sourceGUID);
        f("ask", s.ask);
        f("contact", s.contact);
        f("contactHandle", s.contactHandle);
        f("evidence", s.evidence);
        f("createdAt", s.createdAt);
        f("repliedAt", s.repliedAt);
    }
};

inline size_t qHash(const WaitingOn &entry, size_t seed = 0)
{
    return hashRecord(entry, seed);
}

// A waiting-on entry as a row of the backend table waiting_on (conflict
// columns "user_id,source_guid").
struct WaitingOnRow
{
    QUuid id{};
    QUuid userId{};
    QString sourceGuid{};
    QString ask{};
    std::optional<QString> contact{};
    std::optional<QString> contactHandle{};
    std::optional<QString> evidence{};
    QDateTime createdAt{};
    std::optional<QDateTime> repliedAt{};

    static WaitingOnRow fromWaitingOn(const WaitingOn &entry, const QUuid &userId);

    QJsonObject toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("source_guid", s.sourceGuid);
        f("ask", s.ask);
        f("contact", s.contact);
        f("contact_handle", s.contactHandle);
        f("evidence", s.evidence);
        f("created_at", s.createdAt);
        f("replied_at", s.repliedAt);
    }
};

} // namespace velmo
