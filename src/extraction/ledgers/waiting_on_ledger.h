#pragma once

#include "extraction/outbound/outbound_message.h"
#include "records/tasks/waiting_on.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velmo {

// The questions and requests the user sent and still awaits an answer to,
// kept in user defaults under "waitingon.v1" (newest first, at most 300) and
// mirrored to the backend table waiting_on. Every change is one synchronous
// load, change and save, never spanning an await.
class WaitingOnLedger
{
public:
    static constexpr auto storageKey = "waitingon.v1";

    struct Ask
    {
        QString ask;
        std::optional<QString> contact;
        bool operator==(const Ask &) const = default;
    };

    static QList<WaitingOn> loadAll();
    static void saveAll(QList<WaitingOn> entries);

    // One entry per message whose guid the ledger lacks and whose text holds
    // an ask. Saves once, only when one was added.
    static void ingestOutbound(const QList<OutboundMessage> &messages);

    // The ask and the opening name of a sent text; none for delegations,
    // texts without a follow-up phrase or a question to "you", and asks
    // under two words.
    static std::optional<Ask> detectAsk(const QString &text);
    // A trimmed sent text as a tidy ask (possibly empty).
    static QString askText(const QString &trimmedText);

    // An incoming message from handle at date closes the open asks to that
    // contact made at or before date. Handles match exactly, or by their
    // phone number when it has digits: two e-mail addresses never match each
    // other by number.
    static void markReplied(const std::optional<QString> &handle, const QDateTime &date);
    // markReplied for many incoming messages, in order, with one load and at
    // most one save.
    static void markRepliedAll(const QList<QPair<std::optional<QString>, QDateTime>> &replies);

    // Upserts the whole ledger when a backend service exists.
    static QCoro::Task<> syncToBackend();

    using Replies = QList<QPair<std::optional<QString>, QDateTime>>;

    // The ledger as one scan changes it page after page: each page's new
    // asks, then its replies, with at most one save, storing what
    // ingestOutbound followed by markRepliedAll would. The list is decoded
    // again only when the stored bytes are not the ones last seen here, so
    // changes made elsewhere between two pages are kept. Not thread-safe:
    // used where the ledger's other changes happen.
    class ScanCopy
    {
    public:
        void applyPage(const QList<OutboundMessage> &sent, const Replies &replies);
        // The same with each sent message's ask read before: asks.at(i) is
        // what detectAsk() finds in sent.at(i).
        void applyPage(const QList<OutboundMessage> &sent, const QList<std::optional<Ask>> &asks,
                       const Replies &replies);

    private:
        QList<WaitingOn> m_entries;
        QByteArray m_bytes;
        bool m_held = false;
    };
};

} // namespace velmo
