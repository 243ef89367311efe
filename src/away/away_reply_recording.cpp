// Carrying out one decision: a skipped row, a dry run or a real reply, and
// recording the reply's outcome.
#include "away/away_send_guard.h"
#include "away/away_service.h"
#include "away/away_service_cycle_p.h"
#include "away/logging_p.h"

#include "away/away_reply_text.h"
#include "backend/error_reporter.h"
#include "backend/rest/rest_rows.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/uuid_text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The cap, in UTF-8 bytes, on the stored gate trace JSON.
constexpr qsizetype maxTraceBytes = 16384;

QString twoDecimals(double value)
{
    return QString::asprintf("%.2f", value);
}

QString yesNo(bool value)
{
    return value ? u"YES"_s : u"no"_s;
}

// Fills the fields every row kind shares. display_name is set only when the contact resolved, and
// unknownRepliesToday counts strangers by that absence.
AwayService::AwayReplyRow baseRow(const AwayCycle &cycle, const AwayMode::Candidate &candidate)
{
    AwayService::AwayReplyRow row;
    row.user_id = uuidText(cycle.userId);
    row.window_id = cycle.windowId;
    row.contact_key = candidate.ledgerKey();
    row.handle = candidate.handle;
    row.display_name = candidate.resolvedContact;
    row.trigger_message_at = candidate.newestInbound;
    return row;
}

// Skipped and dry-run rows are diagnostics: losing one changes no decision.
QCoro::Task<> insertQuietly(QPointer<SupabaseService> supabase, AwayService::AwayReplyRow row)
{
    try {
        if (supabase) {
            QCoro::Task<> insert = supabase->insertAwayReply(row);
            co_await insert;
        }
    } catch (const std::exception &error) {
        qCDebug(lcAway) << "skipped row not written:" << error.what();
    }
}

} // namespace

// An empty trace stores nothing. The size test is on UTF-8 bytes, so a non-ASCII character counts
// as more than one toward the 16384 limit.
std::optional<QString> AwayService::encodeGateTrace(const QList<AwayMode::GateTrace> &trace)
{
    if (trace.isEmpty())
        return std::nullopt;
    const QString text = AwayMode::traceJsonText(trace);
    if (text.toUtf8().size() > maxTraceBytes) {
        debugLog(u"⚠️ away: gate trace dropped (unencodable or oversized) — the REPLY is unaffected; only the diagnostic is lost"_s);
        return std::nullopt;
    }
    return text;
}

// A decision with no skip reason falls back to notActionable. Only group and notInContacts skips
// get the verdict and confidence suffix. For example, a group skip with known participants and a
// yes verdict ends "allParticipantsKnown=YES · would-have-replied=YES".
QString AwayService::skipDetail(const AwayMode::Decision &decision)
{
    const AwayMode::SkipReason reason = decision.outcome.skipReason().value_or(AwayMode::SkipReason::notActionable);
    const AwayMode::Candidate &candidate = decision.candidate;
    QString detail = AwayMode::summary(reason);
    if (decision.wouldOtherwiseQualify)
        detail += u" — WOULD OTHERWISE QUALIFY"_s;
    if (reason != AwayMode::SkipReason::group && reason != AwayMode::SkipReason::notInContacts)
        return detail;
    detail += u" · replyWorthy="_s
        + (candidate.replyWorthyVerdict ? yesNo(*candidate.replyWorthyVerdict) : u"not evaluated"_s);
    detail += u" conf="_s + (candidate.topConfidenceValue ? twoDecimals(*candidate.topConfidenceValue) : u"none"_s);
    if (reason == AwayMode::SkipReason::group) {
        detail += u" · allParticipantsKnown="_s + yesNo(candidate.allParticipantsKnown);
        // A verdict that was never evaluated counts as no here.
        detail += u" · would-have-replied="_s
            + yesNo(candidate.allParticipantsKnown && candidate.replyWorthyVerdict.value_or(false));
    }
    return detail;
}

// Follows one of three paths. A skip writes a skipped row, except heldBack, which writes nothing.
// A stranger while unknownSendersLive is off gets a logged dry run stored as skipped. Any other
// decision takes a hold, writes a pending row, sends, and records the outcome.
QCoro::Task<> AwayService::carryOut(const AwayCycle &cycle, AwayMode::Decision decision)
{
    const AwayMode::Candidate &candidate = decision.candidate;
    if (const std::optional<AwayMode::SkipReason> reason = decision.outcome.skipReason()) {
        // With no row written, the contact stays out of the ledger and comes back as a candidate
        // next cycle.
        if (*reason == AwayMode::SkipReason::heldBack)
            co_return; // decided again next cycle
        AwayReplyRow row = baseRow(cycle, candidate);
        row.status = u"skipped"_s;
        row.detail = skipDetail(decision);
        row.reason = AwayMode::summary(*reason);
        row.would_qualify = decision.wouldOtherwiseQualify;
        row.gate_trace = encodeGateTrace(decision.trace);
        co_await insertQuietly(m_supabase, row);
        co_return;
    }

    if (!candidate.isKnownContact() && !cycle.unknownSendersLive) {
        const QString text = AwayMode::replyTextOrDefault(candidate, cycle.awayMessage, cycle.awayEscalation);
        const ChatDatabase chatDB = m_chatDB;
        const QString handle = candidate.handle;
        // The database handle and the handle text are copied into the worker lambda, so the worker
        // thread holds no reference into the coroutine frame.
        auto firstRead = QtConcurrent::run([chatDB, handle] { return chatDB.firstInboundDate(handle); });
        const std::optional<QDateTime> first = co_await firstRead;
        QString note = u"FIRST CONTACT — never texted you before"_s;
        // The note changes only when the first inbound came more than a day before the newest one.
        // The days shown are counted to now: a first message 5 days ago reads "first contact 5d
        // ago".
        if (first && first->secsTo(candidate.newestInbound) > 86400)
            note = u"texted before — first contact %1d ago"_s.arg(first->secsTo(Clock::current().now()) / 86400);
        QString sample;
        // The sample comes from this cycle's sender entry with the same handle, and stays empty
        // when none matches.
        for (const ChatDatabase::AwaySender &sender : cycle.senders) {
            if (sender.handle == candidate.handle) {
                sample = sender.sampleText;
                break;
            }
        }
        QString shown = text;
        shown.replace(u'\n', u" / "_s);
        debugLog(u"away DRY RUN — would have texted %1 (conf %2, %3)\n    their message: %4\n    would have sent: %5"_s
                     .arg(candidate.handle, twoDecimals(candidate.topConfidenceValue.value_or(0)), note, sample, shown));
        AwayReplyRow row = baseRow(cycle, candidate);
        row.status = u"skipped"_s;
        // The quoted message is cut to its first 160 characters.
        row.detail = AwayMode::summary(AwayMode::SkipReason::unknownDryRun) + u" — WOULD OTHERWISE QUALIFY · "_s + note
            + u" · they said: \""_s + sample.left(160) + u"\""_s;
        row.reason = AwayMode::summary(AwayMode::SkipReason::unknownDryRun);
        row.would_qualify = true;
        co_await insertQuietly(m_supabase, row);
        co_return;
    }

    const QString key = candidate.ledgerKey();
    // Held until the outcome is recorded; a reply to them already on its way
    // (sent by hand from an away log or the phone) is the one they get.
    const std::optional<AwaySendGuard::Hold> hold = AwaySendGuard::take(candidate.handle, key);
    // No hold means another path is already sending to this person, so no row is written and
    // nothing is sent.
    if (!hold) {
        debugLog(u"away: not sending to %1 — a reply to them is already being sent"_s.arg(key));
        co_return;
    }
    // Used only for the log line.
    const bool viaReplyWorthy = cycle.replyWorthyOnly.contains(candidateKey(candidate.handle));
    debugLog(u"away: sending to %1 via=%2"_s.arg(key, viaReplyWorthy ? u"replyWorthy"_s : u"actionable"_s));
    // A stranger who gets here because the live flag is on still receives the neutral text.
    const QString body = AwayMode::replyTextOrDefault(candidate, cycle.awayMessage, cycle.awayEscalation);
    AwayReplyRow row = baseRow(cycle, candidate);
    row.body = body;
    row.status = u"pending"_s;
    row.gate_trace = encodeGateTrace(decision.trace);
    // The pending row comes first: a reply the ledger cannot see is never sent.
    std::optional<QString> refusal;
    try {
        if (!m_supabase)
            throw std::runtime_error("no backend");
        QCoro::Task<> insert = m_supabase->insertAwayReply(row);
        co_await insert;
    } catch (const std::exception &error) {
        refusal = RestRows::description(error);
    }
    // When the pending row could not be written, the send is abandoned. The hold is freed as the
    // coroutine frame ends.
    if (refusal) {
        debugLog(u"Away: ledger insert refused for %1 — not sending (%2)"_s.arg(key, *refusal));
        co_return;
    }
    // The pending row is already written at this point, and it keeps its pending status.
    if (!m_sender)
        co_return;
    QCoro::Task<AwaySendResult> send = m_sender->sendViaMessages(body, candidate.handle);
    const AwaySendResult outcome = co_await send;
    // The outcome is awaited while the hold is still held, so the person stays locked until their
    // row leaves pending.
    co_await recordOutcome(cycle.userId, cycle.windowId, key, outcome);
}

// Maps the send result to a status patch. Only Sent stamps sentAt. Blocked and Failed carry the
// sender's reason as detail, and Unconfirmed gets a fixed note.
QCoro::Task<> AwayService::recordOutcome(QUuid userId, QString windowId, QString contactKey, AwaySendResult outcome)
{
    AwayReplyStatusPatch patch;
    switch (outcome.kind) {
    case AwaySendResult::Kind::Sent:
        patch.status = u"sent"_s;
        patch.sentAt = Clock::current().now();
        break;
    case AwaySendResult::Kind::Unconfirmed:
        patch.status = u"unconfirmed"_s;
        patch.detail = u"sent — not confirmed yet (no outbound row within 90s; may still land)"_s;
        break;
    case AwaySendResult::Kind::Blocked:
        patch.status = u"blocked"_s;
        patch.detail = outcome.reason;
        break;
    case AwaySendResult::Kind::Failed:
        patch.status = u"failed"_s;
        patch.detail = outcome.reason;
        break;
    }
    // Only the pending row of this reply moves; an earlier reply to the same
    // contact in this window keeps its outcome.
    co_await patchOutcome(userId, windowId, contactKey, u"pending"_s, patch);

    // Reporting runs whether or not the patch landed, since patchOutcome swallows its errors. Sent
    // reports nothing, Unconfirmed reports an error, and Blocked and Failed report critical.
    ErrorReporter &reporter = ErrorReporter::shared();
    const auto sync = ErrorReporter::Subsystem::sync;
    switch (outcome.kind) {
    case AwaySendResult::Kind::Sent:
        break;
    case AwaySendResult::Kind::Unconfirmed:
        debugLog(u"⚠️ Away reply to %1 UNCONFIRMED — no outbound row appeared"_s.arg(contactKey));
        reporter.report(sync, u"away_reply_unconfirmed"_s, ErrorReporter::Severity::error,
                        {{u"contact"_s, contactKey}, {u"window"_s, windowId}});
        break;
    case AwaySendResult::Kind::Blocked:
        reporter.report(sync, u"away_reply_blocked"_s, ErrorReporter::Severity::critical,
                        {{u"contact"_s, contactKey}, {u"reason"_s, outcome.reason}});
        break;
    case AwaySendResult::Kind::Failed:
        debugLog(u"⚠️ Away reply to %1 FAILED: %2 — not retrying by design"_s.arg(contactKey, outcome.reason));
        reporter.report(sync, u"away_reply_failed"_s, ErrorReporter::Severity::critical,
                        {{u"contact"_s, contactKey}, {u"reason"_s, outcome.reason}, {u"window"_s, windowId}});
        break;
    }
}

} // namespace velmo
