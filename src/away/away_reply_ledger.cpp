// The reads of away_replies that decide who may be answered and how many
// replies are left, and the outcome patch of one reply.
#include "away/away_service.h"
#include "away/logging_p.h"

#include "backend/backend_error.h"
#include "backend/error_reporter.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "records/uuid_text.h"

#include <QPair>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Midnight at the start of today in the clock's own time zone, so the daily counts roll over on
// the clock's local day. Both the time and the zone come from Clock::current.
QDateTime startOfToday()
{
    const Clock &clock = Clock::current();
    return clock.now().toTimeZone(clock.timeZone()).date().startOfDay(clock.timeZone());
}

// Logs the line and reports an error that carries the effect. Each caller then returns a value
// that stops all sends for the run.
void failClosed(const QString &line, const QString &code, const QString &effect)
{
    debugLog(line);
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, code, ErrorReporter::Severity::error,
                                   {{u"effect"_s, effect}});
}

} // namespace

// Counts unique pairs of contact key and trigger time in milliseconds, so several rows about one
// message from one contact count once. For example, rows (A, t1), (A, t1) and (A, t2) give 2.
qint64 AwayService::distinctReplyCount(const QList<AwayReplyRow> &rows)
{
    QSet<QPair<QString, qint64>> seen;
    for (const AwayReplyRow &row : rows)
        seen.insert({row.contact_key, row.trigger_message_at.toMSecsSinceEpoch()});
    return seen.size();
}

// Makes two reads. Every reply since now minus reArmSeconds puts its contact key into keys,
// whatever its status. The window's rows, minus skipped ones, give sentThisWindow. Any failure
// yields nullopt, and the caller then skips the whole run.
QCoro::Task<std::optional<AwayService::Ledger>> AwayService::readReplyLedger(QUuid userId, QString windowId,
                                                                               qint64 reArmSeconds)
{
    // The cutoff is fixed before the first await. For example, reArmSeconds 7200 keeps in keys
    // every contact with a row from the last two hours.
    const QDateTime cutoff = Clock::current().now().addSecs(-reArmSeconds);
    try {
        if (!m_supabase)
            throw std::runtime_error("no backend");
        QCoro::Task<QList<AwayReplyRow>> recentRead = m_supabase->fetchAwayRepliesSince(userId, cutoff);
        const QList<AwayReplyRow> recent = co_await recentRead;
        // The backend is checked again after the suspension, and a missing one is handled as a
        // failed read.
        if (!m_supabase)
            throw std::runtime_error("no backend");
        QCoro::Task<QList<AwayReplyRow>> windowRead = m_supabase->fetchAwayReplies(userId, windowId);
        QList<AwayReplyRow> window = co_await windowRead;

        Ledger ledger;
        for (const AwayReplyRow &row : recent)
            ledger.keys.insert(row.contact_key);
        // Skipped rows, including dry runs, record no reply, so they do not count toward the
        // window's total.
        window.removeIf([](const AwayReplyRow &row) { return row.status == "skipped"_L1; });
        ledger.sentThisWindow = distinctReplyCount(window);
        co_return ledger;
    } catch (const std::exception &error) {
        // A quit cancellation returns quietly. Any other exception falls out of the catch into
        // failClosed below.
        qCWarning(lcAway) << "reply ledger read failed:" << error.what();
        // The quit ended the read: the run stops, and nothing failed.
        if (isQuitCancellation(error))
            co_return std::nullopt;
    }
    failClosed(u"⚠️ away: ledger read FAILED — skipping this run rather than risk re-replying to everyone. No sends this cycle."_s,
               u"away_ledger_read_failed"_s, u"run skipped, no replies sent"_s);
    co_return std::nullopt;
}

// Counts today's rows that have no display_name, which are those written for a sender with no
// resolved contact. Both a failed read and a missing backend return the full cap, which the
// comment below relies on.
QCoro::Task<qint64> AwayService::unknownRepliesToday(QUuid userId)
{
    try {
        if (m_supabase) {
            QCoro::Task<QList<AwayReplyRow>> read = m_supabase->fetchAwayRepliesSince(userId, startOfToday());
            const QList<AwayReplyRow> rows = co_await read;
            co_return std::count_if(rows.begin(), rows.end(),
                                    [](const AwayReplyRow &row) { return !row.display_name.has_value(); });
        }
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "today's unknown-sender replies unreadable:" << error.what();
    }
    // The cap spent: no stranger is answered while the count is unknown.
    co_return AwayMode::unknownDailyCap;
}

// The rolling span comes from the away.rollingDays setting, and any value below 1 means 7 days.
// For example, a setting of 0 gives a start of now minus 604800 s. A single read serves both
// counts: sentRolling uses every row, and sentToday uses the rows left after the filter below.
QCoro::Task<AwayService::SendCounts> AwayService::sendCounts(QUuid userId)
{
    qint64 rollingDays = integerDefault(u"away.rollingDays"_s, 0);
    if (rollingDays < 1)
        rollingDays = 7;
    const QDateTime rollingStart = Clock::current().now().addSecs(-rollingDays * 86400);
    try {
        if (m_supabase) {
            QCoro::Task<QList<AwayReplyRow>> read = m_supabase->fetchAwayRepliesSince(userId, rollingStart);
            QList<AwayReplyRow> rows = co_await read;
            SendCounts counts;
            counts.sentRolling = distinctReplyCount(rows);
            const QDateTime today = startOfToday();
            // Filters on when the triggering message arrived, not on when the row was written.
            rows.removeIf([&today](const AwayReplyRow &row) { return row.trigger_message_at < today; });
            counts.sentToday = distinctReplyCount(rows);
            co_return counts;
        }
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "send counts unreadable:" << error.what();
        // A quit also returns failed = true, so the run stops, but nothing is reported.
        if (isQuitCancellation(error))
            co_return SendCounts{0, 0, true};
    }
    // Reached after a non-quit exception, and also when there is no backend, since that path
    // throws nothing.
    failClosed(u"⚠️ away: send-count read FAILED — treating both caps as SPENT rather than restoring them. No sends this cycle."_s,
               u"away_send_count_read_failed"_s, u"caps treated as spent, no replies sent"_s);
    co_return SendCounts{0, 0, true};
}

// Matches on the exact handle text against rows of any status written since midnight.
QCoro::Task<bool> AwayService::hasRepliedToday(QUuid userId, QString handle)
{
    try {
        if (m_supabase) {
            QCoro::Task<QList<AwayReplyRow>> read = m_supabase->fetchAwayRepliesSince(userId, startOfToday());
            const QList<AwayReplyRow> rows = co_await read;
            co_return std::any_of(rows.begin(), rows.end(),
                                  [&handle](const AwayReplyRow &row) { return row.handle == handle; });
        }
    } catch (const std::exception &error) {
        qCWarning(lcAway) << "today's replies unreadable:" << error.what();
    }
    // Unknown counts as answered: a manual reply is then refused.
    co_return true;
}

// Changes only a row whose status is still fromStatus. A failure is logged and nothing more.
QCoro::Task<> AwayService::patchOutcome(QUuid userId, QString windowId, QString contactKey, QString fromStatus,
                                        AwayReplyStatusPatch patch)
{
    try {
        if (m_supabase) {
            QCoro::Task<> update = m_supabase->updateAwayReplyStatus(userId, windowId, contactKey, fromStatus, patch);
            co_await update;
        }
    } catch (const std::exception &error) {
        // The row keeps its status; nothing is retried.
        qCWarning(lcAway) << "outcome patch failed:" << error.what();
    }
}

} // namespace velmo
