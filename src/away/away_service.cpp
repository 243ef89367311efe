// The away cycle: from the stop switch to the last carried-out decision.
#include "away/away_service.h"
#include "away/away_service_cycle_p.h"
#include "away/logging_p.h"

#include "away/away_gates.h"
#include "away/away_state_store.h"
#include "backend/backend_error.h"
#include "backend/error_reporter.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "platform/defaults_store.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// How long the scanner's reply-worthy verdicts are kept.
constexpr qint64 candidateRetentionSeconds = 259200;

bool flagDefault(const QString &key)
{
    return DefaultsStore::standard().value(key).toBool();
}

// The effect is fixed, and each caller returns right after this call.
void failClosed(const QString &line, const QString &code)
{
    debugLog(line);
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, code, ErrorReporter::Severity::error,
                                   {{u"effect"_s, u"run skipped, no replies sent"_s}});
}

// Publishing is best effort: a failure is logged, and with no backend nothing is sent.
QCoro::Task<> publish(QPointer<SupabaseService> supabase, bool isOn, std::optional<QString> message)
{
    try {
        if (supabase) {
            QCoro::Task<> request = supabase->publishAwayState(isOn, message);
            co_await request;
        }
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "away state not published:" << error.what();
    }
}

} // namespace

AwayService::AwayService(SupabaseService *supabase, ChatDatabase chatDB, std::shared_ptr<ContactResolver> contacts,
                         std::shared_ptr<AwayMessageSending> sender)
    : m_supabase(supabase)
    , m_chatDB(std::move(chatDB))
    , m_contacts(std::move(contacts))
    , m_sender(std::move(sender))
{
}

// Runs in this order: remote kill, settings, expiry, user and window, publishing on, senders,
// names, the two backend reads, decisions, then carrying them out. A read whose failure would look
// like "nobody needs a reply" ends the run instead.
QCoro::Task<> AwayService::run(QDateTime now)
{
    if (co_await applyRemoteKill())
        co_return;

    const VelmoSettings settings = VelmoSettings::load();
    if (!settings.awayModeEnabled) {
        // When away mode is off, the state is published as off with the stored message kept.
        co_await publish(m_supabase, false, settings.awayMessage);
        co_return;
    }

    // On expiry, the settings are reloaded rather than saving the copy read above, and only the
    // enabled flag changes. The state is then published as off with no message.
    if (settings.awayEndsAt && now >= *settings.awayEndsAt) {
        const QDateTime end = *settings.awayEndsAt;
        VelmoSettings fresh = VelmoSettings::load();
        fresh.awayModeEnabled = false;
        VelmoSettings::save(fresh);
        AwayStateStore::shared().sync(fresh);
        co_await publish(m_supabase, false, std::nullopt);
        const QDateTime utc = end.toUTC();
        debugLog(u"Away mode ENDED (reached %1) — auto-replies stopped"_s.arg(utc.toString(u"yyyy-MM-dd HH:mm:ss +0000"_s)));
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_mode_expired"_s,
                                       ErrorReporter::Severity::warning,
                                       {{u"ended"_s, utc.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s)}});
        co_return;
    }

    const std::optional<QUuid> user = m_supabase ? m_supabase->currentUserID() : std::nullopt;
    // With no signed-in user or window id, the run ends before the away state is published as on.
    if (!user || settings.awayWindowID.isEmpty())
        co_return;

    AwayCycle cycle;
    cycle.userId = *user;
    cycle.windowId = settings.awayWindowID;
    cycle.awayMessage = settings.awayMessage;
    cycle.awayEscalation = settings.awayEscalation;

    co_await publish(m_supabase, true, settings.awayMessage);

    // Look-back is at least one hour. For example, a setting of 0 gives a start of now minus 3600
    // s.
    const qint64 lookBackHours = std::max<qint64>(1, settings.awayReplyFreshnessHours);
    const QDateTime lookBackStart = now.addSecs(-lookBackHours * 3600);
    const ChatDatabase chatDB = m_chatDB;
    auto sendersRead = QtConcurrent::run([chatDB, lookBackStart] { return chatDB.awaySenders(lookBackStart); });
    cycle.senders = co_await sendersRead;
    if (cycle.senders.isEmpty())
        co_return;

    QStringList handles;
    QHash<QString, QStringList> peers;
    // Every sender's handle is added to the names lookup. Peers are read once per group handle,
    // and the peers' handles join the lookup too.
    for (const ChatDatabase::AwaySender &sender : std::as_const(cycle.senders)) {
        handles.append(sender.handle);
        if (!sender.isGroup || peers.contains(sender.handle))
            continue;
        const QString handle = sender.handle;
        auto peersRead = QtConcurrent::run([chatDB, handle] { return chatDB.groupPeers(handle); });
        const QStringList groupPeers = co_await peersRead;
        peers.insert(handle, groupPeers);
        handles.append(groupPeers);
    }
    handles.removeDuplicates();
    QHash<QString, QString> names;
    if (m_contacts) {
        QCoro::Task<QHash<QString, QString>> resolve = m_contacts->resolveNames(handles);
        names = co_await resolve;
    }

    QList<PendingItem> items;
    // A quit ends the run quietly. Any other failure is reported and ends it.
    try {
        if (!m_supabase)
            throw std::runtime_error("no backend");
        QCoro::Task<QList<PendingItem>> read = m_supabase->fetchPendingItemsSince(lookBackStart);
        items = co_await read;
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "pending items unreadable:" << error.what();
        if (isQuitCancellation(error))
            co_return;
        failClosed(u"⚠️ away: actionable-items read FAILED — skipping this run rather than treating it as 'nobody needs a reply'. No sends this cycle."_s,
                   u"away_actionable_read_failed"_s);
        co_return;
    }
    QList<SupabaseService::AwayCandidateRow> candidateRows;
    try {
        if (!m_supabase)
            throw std::runtime_error("no backend");
        QCoro::Task<QList<SupabaseService::AwayCandidateRow>> read =
            m_supabase->fetchReplyWorthyCandidates(cycle.userId, lookBackStart);
        candidateRows = co_await read;
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "reply-worthy candidates unreadable:" << error.what();
        if (isQuitCancellation(error))
            co_return;
        failClosed(u"⚠️ away: reply-worthy candidates read FAILED — skipping this run rather than treating it as 'nothing was reply-worthy'. No sends this cycle."_s,
                   u"away_candidates_read_failed"_s);
        co_return;
    }
    if (m_supabase) {
        // Drops reply-worthy verdicts older than 259200 s (three days) before now.
        QCoro::Task<> prune = m_supabase->pruneAwayCandidates(cycle.userId, now.addSecs(-candidateRetentionSeconds));
        co_await prune;
    }

    const SenderKeys keys = SenderKeys::from(items, candidateRows);
    // Kept on the cycle so carryOut can log which route qualified the send.
    cycle.replyWorthyOnly = keys.replyWorthyOnly;
    QList<AwayMode::Candidate> candidates;
    for (const ChatDatabase::AwaySender &sender : std::as_const(cycle.senders))
        candidates.append(makeCandidate(sender, names, keys, peers.value(sender.handle)));

    co_await reconcileUnconfirmed(cycle.userId, cycle.windowId);

    // The re-arm span is at least one hour. For example, a setting of 12 gives 43200 s.
    const qint64 reArmSeconds = std::max<qint64>(1, settings.awayReArmHours) * 3600;
    const std::optional<Ledger> ledger = co_await readReplyLedger(cycle.userId, cycle.windowId, reArmSeconds);
    if (!ledger)
        co_return;
    // A failure here returns the cap rather than stopping the run, so strangers are refused while
    // every other send can still go out.
    const qint64 unknownSentToday = co_await unknownRepliesToday(cycle.userId);
    const SendCounts counts = co_await sendCounts(cycle.userId);
    if (counts.failed)
        co_return;

    AwayMode::DecideInputs inputs;
    inputs.ledger = ledger->keys;
    inputs.sentToday = counts.sentToday;
    inputs.sentRolling = counts.sentRolling;
    inputs.sentThisWindow = ledger->sentThisWindow;
    inputs.dailyCap = integerDefault(u"away.dailyCap"_s, 10);
    inputs.rollingCap = integerDefault(u"away.rollingCap"_s, 25);
    // Uses the same default as sendCounts, so the cap and the count cover one span.
    inputs.rollingDays = integerDefault(u"away.rollingDays"_s, 0);
    if (inputs.rollingDays < 1)
        inputs.rollingDays = 7;
    // Settings are stored in minutes, and the inputs take seconds as doubles.
    inputs.activeWindow = double(integerDefault(u"away.activeWindowMinutes"_s, 30)) * 60;
    inputs.holdBack = double(integerDefault(u"away.holdBackMinutes"_s, 5)) * 60;
    inputs.freshness = double(lookBackHours) * 3600;
    inputs.now = now;
    inputs.allowUnknownSenders = flagDefault(u"away.gate.unknownSenders"_s);
    inputs.unknownSentToday = unknownSentToday;
    inputs.allowGroupChats = flagDefault(u"away.gate.groupChats"_s);
    // Read apart from allowUnknownSenders: a stranger who is allowed but not live goes to
    // carryOut's dry run.
    cycle.unknownSendersLive = flagDefault(u"away.gate.unknownSenders.live"_s);

    const QList<AwayMode::Decision> decisions = AwayMode::decide(candidates, inputs);
    debugLog(u"away: gates — %1, unknown replies today %2"_s.arg(awayTuningSummary()).arg(unknownSentToday));

    if (AwayMode::anyCeilingReached(decisions)) {
        // Counts only the decisions the ceiling blocked, for the log and the report.
        const auto blocked = std::count_if(decisions.begin(), decisions.end(), [](const AwayMode::Decision &d) {
            return d.outcome.skipReason() == AwayMode::SkipReason::ceilingReached;
        });
        debugLog(u"⚠️ AWAY MODE CEILING REACHED — %1 replies sent this window; %2 further contact(s) BLOCKED. No more will be sent until a new away window starts."_s
                     .arg(AwayMode::windowCeiling)
                     .arg(blocked));
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, u"away_reply_ceiling_reached"_s,
                                       ErrorReporter::Severity::critical,
                                       {{u"ceiling"_s, QString::number(AwayMode::windowCeiling)},
                                        {u"blocked"_s, QString::number(blocked)},
                                        {u"window"_s, cycle.windowId}});
    }

    for (const AwayMode::Decision &decision : decisions) {
        // Falls back to the handle when no contact name resolved.
        const QString name = decision.candidate.resolvedContact.value_or(decision.candidate.handle);
        QString line = u"away decision: "_s + name;
        if (const std::optional<AwayMode::SkipReason> reason = decision.outcome.skipReason())
            line += u" → skip ("_s + AwayMode::summary(*reason) + u")"_s;
        else
            line += u" → SEND"_s;
        if (decision.wouldOtherwiseQualify)
            line += u" [would otherwise qualify]"_s;
        debugLog(line);
    }

    // Decisions are carried out one at a time, each awaiting its send and outcome, so this cycle
    // never holds two people at once.
    for (const AwayMode::Decision &decision : decisions)
        co_await carryOut(cycle, decision);
}

} // namespace velmo
