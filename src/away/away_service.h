#pragma once

#include "away/away_mode.h"
#include "backend/supabase_service.h"
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "mac/messages/away_message_sending.h"
#include "mac/messages/chat_database.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmo {

class ContactResolver;
struct AwayCycle;

// The working half of away mode: feeds the pure rules of AwayMode with the
// Messages database, the contacts and the backend, and carries out their
// decisions. Every read whose loss could mean duplicate or excess replies
// fails closed: it logs, reports and ends the cycle without sending.
//
// Keeps nothing between calls; the caller makes one per cycle or poll and
// keeps it alive until the awaited call returns (members touch `this` after
// suspending). Main thread only; no method throws.
class AwayService final
{
public:
    using AwayReplyRow = SupabaseService::AwayReplyRow;

    // What the scanner stored about recent senders, keyed by candidateKey.
    struct SenderKeys
    {
        // Senders with an item read from the look-back window.
        QSet<QString> actionable;
        // Items judged reply-worthy and the reply-worthy candidate rows.
        QSet<QString> replyWorthy;
        // Every item sender and candidate row: a verdict exists.
        QSet<QString> verdict;
        // Candidate rows of senders without an item; wording of the log only.
        QSet<QString> replyWorthyOnly;
        // Highest item confidence per sender, a missing score counting 0.
        QHash<QString, double> confidence;

        static SenderKeys from(const QList<PendingItem> &items,
                               const QList<SupabaseService::AwayCandidateRow> &candidateRows);
    };

    struct SendCounts
    {
        qint64 sentToday = 0;
        qint64 sentRolling = 0;
        bool failed = false;
    };

    struct Ledger
    {
        QSet<QString> keys;
        // Distinct replies of the away window, for the window ceiling.
        qint64 sentThisWindow = 0;
    };

    AwayService(SupabaseService *supabase, ChatDatabase chatDB, std::shared_ptr<ContactResolver> contacts,
                std::shared_ptr<AwayMessageSending> sender);

    // One away cycle at now.
    QCoro::Task<> run(QDateTime now);

    // The phone's requests: the stop switch (true when it was set and has
    // been obeyed), change requests and manual-send requests. A send request
    // is claimed in the backend before it is sent, so of two passes over the
    // same request only one sends; the caller still runs one pass at a time.
    QCoro::Task<bool> applyRemoteKill();
    QCoro::Task<> applyRemoteChanges();
    QCoro::Task<> processManualSendRequests();

    // The reply ledger of the re-arm period; none after a failed read (logged
    // and reported).
    QCoro::Task<std::optional<Ledger>> readReplyLedger(QUuid userId, QString windowId, qint64 reArmSeconds);
    // Today's replies to senders without a contact name; the cap when the
    // read fails.
    QCoro::Task<qint64> unknownRepliesToday(QUuid userId);
    QCoro::Task<SendCounts> sendCounts(QUuid userId);
    // True also when the read fails, so a manual reply is then refused.
    QCoro::Task<bool> hasRepliedToday(QUuid userId, QString handle);
    // Distinct (contact_key, trigger_message_at) pairs.
    static qint64 distinctReplyCount(const QList<AwayReplyRow> &rows);

    // Settles the rows of contactKey in the window that are still in
    // fromStatus; a failure is ignored.
    QCoro::Task<> patchOutcome(QUuid userId, QString windowId, QString contactKey, QString fromStatus,
                               AwayReplyStatusPatch patch);
    // Brings the pending row of a reply to its outcome, logs and reports.
    QCoro::Task<> recordOutcome(QUuid userId, QString windowId, QString contactKey, AwaySendResult outcome);
    // Marks unconfirmed replies of the window whose outbound message has
    // since appeared in the Messages database as sent.
    QCoro::Task<> reconcileUnconfirmed(QUuid userId, QString windowId);

    // How a sender's handle matches the scanner's rows: the last 10 digits of
    // a phone number, the trimmed lower-case address of an e-mail handle.
    static QString candidateKey(const QString &handle);
    // groupPeers holds the participants of the sender's group chats (read
    // only for group senders).
    static AwayMode::Candidate makeCandidate(const ChatDatabase::AwaySender &sender,
                                             const QHash<QString, QString> &names, const SenderKeys &keys,
                                             const QStringList &groupPeers);
    static bool allParticipantsKnown(const QStringList &participants, const QHash<QString, QString> &names);

    // The trace as sorted-key JSON text; none when empty, and none with a
    // warning when larger than 16,384 bytes.
    static std::optional<QString> encodeGateTrace(const QList<AwayMode::GateTrace> &trace);
    // The stored detail of a skipped row.
    static QString skipDetail(const AwayMode::Decision &decision);

private:
    QCoro::Task<> carryOut(const AwayCycle &cycle, AwayMode::Decision decision);

    QPointer<SupabaseService> m_supabase;
    ChatDatabase m_chatDB;
    std::shared_ptr<ContactResolver> m_contacts;
    std::shared_ptr<AwayMessageSending> m_sender;
};

} // namespace velmo
