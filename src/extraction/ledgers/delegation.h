#pragma once

#include "extraction/outbound/outbound_message.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace velmo {

// A task the user handed to someone in a sent message, kept only on this
// machine under "delegations.v1" (newest first, at most 300). Every change
// is one synchronous load, change and save on the main thread, so a scan's
// capture and the list sheet's edits cannot overwrite each other.
struct Delegation
{
    QUuid id{};
    // The guid of the sent message the request came from.
    QString sourceGUID{};
    QString task{};
    std::optional<QString> delegatee{};
    std::optional<QString> delegateeHandle{};
    QDateTime createdAt{};
    std::optional<QDateTime> doneAt{};

    bool operator==(const Delegation &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("sourceGUID", s.sourceGUID);
        f("task", s.task);
        f("delegatee", s.delegatee);
        f("delegateeHandle", s.delegateeHandle);
        f("createdAt", s.createdAt);
        f("doneAt", s.doneAt);
    }

    struct Detected
    {
        QString task;
        std::optional<QString> delegatee;
        bool operator==(const Detected &) const = default;
    };

    static constexpr auto storageKey = "delegations.v1";

    static QList<Delegation> loadAll();
    static void saveAll(QList<Delegation> delegations);

    // One delegation per message whose guid the ledger lacks and whose text
    // holds a request. Saves once, only when one was added.
    static void ingestOutbound(const QList<OutboundMessage> &messages);
    // The same with each message's detect() read before: found.at(i) is
    // what detect() finds in messages.at(i).
    static void ingestOutbound(const QList<OutboundMessage> &messages, const QList<std::optional<Detected>> &found);

    // The requested task and the opening name of a sent text, or none.
    static std::optional<Detected> detect(const QString &text);
    // The requested task of an already trimmed text, or none.
    static std::optional<QString> detectRequest(const QString &trimmedText);

    // The list sheet's changes; an unknown id changes nothing.
    static void setCompletedDate(const QUuid &id, const QDateTime &date);
    static void clearCompletedDate(const QUuid &id);
    static void remove(const QUuid &id);
};

inline size_t qHash(const Delegation &delegation, size_t seed = 0)
{
    return hashRecord(delegation, seed);
}

// A requested task as shown: without edge punctuation and a leading
// "please ", capped at 120 characters plus "…", first letter upper-case.
// None below two words or four characters.
std::optional<QString> cleanRequestedTask(const QString &text);

} // namespace velmo
