// Turning recent senders into candidates, and settling late confirmations.
#include "away/away_service.h"
#include "away/logging_p.h"

#include "backend/error_reporter.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/heuristic_verdict.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "mac/messages/contact_resolver.h"
#include "mac/messages/messages_sender.h"
#include "platform/defaults_store.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// True for text made only of spaces and tabs, and also for empty text, because all_of over nothing
// is true. A contact name of "" or "  \t" therefore counts as blank.
bool isBlankHorizontally(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

QString AwayService::candidateKey(const QString &handle)
{
    // Every address has no digits to keep; keyed by digits alone, all of them
    // would share the empty key and one item would open them all up.
    if (handle.contains(u'@'))
        return handle.trimmed().toLower();
    return normalizePhoneNumber(handle);
}

// Builds the key sets that makeCandidate reads. Items are read first, so actionable is complete
// before the candidate rows are read. replyWorthyOnly then holds just the keys found in candidate
// rows and in no pending item.
AwayService::SenderKeys AwayService::SenderKeys::from(const QList<PendingItem> &items,
                                                      const QList<SupabaseService::AwayCandidateRow> &candidateRows)
{
    SenderKeys keys;
    for (const PendingItem &item : items) {
        // An item without a sender cannot be tied to a candidate, so it adds to no set.
        if (!item.sender)
            continue;
        const QString key = candidateKey(*item.sender);
        keys.actionable.insert(key);
        keys.verdict.insert(key);
        if (item.replyWorthy.value_or(false))
            keys.replyWorthy.insert(key);
        // A missing score counts as 0, so a sender whose items carry no score gets 0 rather than
        // none. Several items keep the highest score: 0.4 and 0.9 give 0.9.
        const double confidence = item.confidenceScore.value_or(0);
        auto it = keys.confidence.find(key);
        if (it == keys.confidence.end())
            keys.confidence.insert(key, confidence);
        else
            *it = std::max(*it, confidence);
    }
    // A candidate row marks its sender as reply-worthy and evaluated, but never as actionable.
    for (const SupabaseService::AwayCandidateRow &row : candidateRows) {
        const QString key = candidateKey(row.handle);
        keys.replyWorthy.insert(key);
        keys.verdict.insert(key);
        if (!keys.actionable.contains(key))
            keys.replyWorthyOnly.insert(key);
    }
    return keys;
}

AwayMode::Candidate AwayService::makeCandidate(const ChatDatabase::AwaySender &sender,
                                               const QHash<QString, QString> &names, const SenderKeys &keys,
                                               const QStringList &groupPeers)
{
    // Names are looked up by the raw handle, while the key sets use the normalised key.
    const QString key = candidateKey(sender.handle);
    AwayMode::Candidate candidate;
    candidate.handle = sender.handle;
    if (const auto name = names.constFind(sender.handle); name != names.cend())
        candidate.resolvedContact = *name;
    candidate.inboundCount = sender.inboundCount;
    candidate.newestInbound = sender.newestInbound;
    candidate.isGroup = sender.isGroup;
    // Actionable items always count. Reply-worthiness counts only while the
    // "away.gate.replyWorthy" default is on, and that default is read for each candidate made.
    candidate.hasActionable = keys.actionable.contains(key)
        || (DefaultsStore::standard().value(u"away.gate.replyWorthy"_s).toBool() && keys.replyWorthy.contains(key));
    candidate.heuristicActionable = heuristicVerdict(sender.sampleText).actionable;
    candidate.isAutomated = ActionExtractor::isAutomatedNotice(sender.sampleText, sender.handle);
    candidate.userLastOutbound = sender.lastOutboundAt;
    // Stays none when no pending item and no candidate row names the sender. Otherwise it is true
    // only if an item or row judged them reply-worthy, so a lone item with replyWorthy false gives
    // false.
    if (keys.verdict.contains(key))
        candidate.replyWorthyVerdict = keys.replyWorthy.contains(key);
    // For a one-to-one chat this stays false without looking at the peer list.
    candidate.allParticipantsKnown = sender.isGroup && allParticipantsKnown(groupPeers, names);
    if (const auto confidence = keys.confidence.constFind(key); confidence != keys.confidence.cend())
        candidate.topConfidenceValue = *confidence;
    return candidate;
}

// True only when the list is non-empty, every participant has an entry in names, and none of those
// names is blank.
bool AwayService::allParticipantsKnown(const QStringList &participants, const QHash<QString, QString> &names)
{
    // An empty list proves nothing about the members, so it counts as not all known.
    if (participants.isEmpty())
        return false;
    QStringList unresolved;
    for (const QString &participant : participants) {
        if (!names.contains(participant))
            unresolved.append(participant);
    }
    // The log names at most three unresolved participants; the report carries only their count.
    if (!unresolved.isEmpty()) {
        debugLog(u"⚠️ away: group participant(s) never resolved — %1 — treating the group as NOT all-known, but this is a WIRING bug, not a verdict"_s
                     .arg(unresolved.mid(0, 3).join(u", "_s)));
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_group_participants_unresolved"_s,
                                       ErrorReporter::Severity::error,
                                       {{u"count"_s, QString::number(unresolved.size())},
                                        {u"effect"_s, u"group treated as not-all-known"_s}});
        return false;
    }
    // Reached only when every participant resolved; a name made only of spaces or tabs still fails
    // the group.
    return std::none_of(participants.begin(), participants.end(),
                        [&names](const QString &participant) { return isBlankHorizontally(names.value(participant)); });
}

// Promotes replies stored as unconfirmed to sent once the Messages database shows the outbound
// message. If reading the window's rows throws, the pass ends with no changes.
QCoro::Task<> AwayService::reconcileUnconfirmed(QUuid userId, QString windowId)
{
    QList<AwayReplyRow> rows;
    try {
        if (!m_supabase)
            co_return;
        QCoro::Task<QList<AwayReplyRow>> read = m_supabase->fetchAwayReplies(userId, windowId);
        rows = co_await read;
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "reconciliation skipped, window unreadable:" << error.what();
        co_return;
    }
    // The worker lambda captures its own copy of the database handle and of the row's values,
    // because it runs on a QtConcurrent thread while this coroutine is suspended.
    const ChatDatabase chatDB = m_chatDB;
    for (const AwayReplyRow &row : std::as_const(rows)) {
        // Rows in any other status are already settled and are left alone.
        if (row.status != "unconfirmed"_L1)
            continue;
        const QString handle = row.handle;
        const QDateTime trigger = row.trigger_message_at;
        auto lookup = QtConcurrent::run([chatDB, handle, trigger] { return MessagesSender::look(chatDB, handle, trigger); });
        // Each lookup is awaited before the next one starts, so rows are checked one at a time.
        const MessagesSender::Look look = co_await lookup;
        if (look.kind != MessagesSender::Look::Kind::Sent)
            continue;
        const QDateTime now = Clock::current().now();
        // Integer division truncates: a trigger 150 s before now gives 2.
        const qint64 minutes = trigger.secsTo(now) / 60;
        AwayReplyStatusPatch patch;
        patch.status = u"sent"_s;
        patch.detail = u"confirmed late — outbound row appeared ~%1m after the trigger"_s.arg(minutes);
        patch.sentAt = now;
        // The status the row is expected to still have, "unconfirmed", is passed along with the
        // patch.
        co_await patchOutcome(userId, windowId, row.contact_key, u"unconfirmed"_s, patch);
        debugLog(u"away: reconciled %1 unconfirmed -> sent (late by ~%2m)"_s.arg(row.contact_key).arg(minutes));
    }
}

} // namespace velmo
