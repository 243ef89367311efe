// Away mode's memory: the reply ledger (away_replies), the scanner's
// reply-worthiness verdicts (away_candidates) and the phone's manual sends
// (away_send_requests).

#include "backend/error_reporter.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_paging.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "backend/wire/send_request_row.h"
#include "foundation/time/clock.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Table names and the skipped status shared by the queries below.
const QString awayReplies = QStringLiteral("away_replies");
const QString awayCandidates = QStringLiteral("away_candidates");
const QString sendRequests = QStringLiteral("away_send_requests");
// Rows with this status are left out of fetchAwayRepliesSince. updateAwayReplyStatus never changes
// them.
const QString skipped = QStringLiteral("skipped");

// Encodes every row using the backend timestamp format. If any row fails to encode, the whole list
// is refused with encodingError naming what was being encoded, so no partial batch is sent.
template<JsonRecord T>
QJsonArray encodedRows(const QList<T> &rows, const QString &what)
{
    const std::optional<QJsonArray> array = encodeRecordList(rows, DateCoding::backendTimestamp);
    if (!array)
        throw RestRows::encodingError(what);
    return *array;
}

// Replies to messages of the same second would otherwise come in any order
// on each page, so a page boundary among them could skip or repeat one. The
// rows carry no id; the columns that identify a reply in lists break ties.
void orderByTriggerThenIdentity(RestQuery &query, bool ascending)
{
    // trigger_message_at follows the requested direction, while the three tie-break columns are
    // always ascending. Example: two rows at 10:00:05 with contact_key "a" and "b" come as "a"
    // then "b" whether the list is newest-first or oldest-first.
    query.order(u"trigger_message_at"_s, ascending)
        .order(u"contact_key"_s, true)
        .order(u"reason"_s, true)
        .order(u"status"_s, true);
}

} // namespace

// Returns every row of one user's window, skipped rows included, newest trigger first.
// RestPaging::readAll gathers all pages before the result is returned.
QCoro::Task<QList<SupabaseService::AwayReplyRow>> SupabaseService::fetchAwayReplies(QUuid userId, QString windowId)
{
    RestQuery query;
    query.select(QLatin1String(AwayReplyRow::columns))
        .eq(QStringLiteral("user_id"), uuidText(userId))
        .eq(QStringLiteral("window_id"), windowId);
    orderByTriggerThenIdentity(query, false);
    // A week's window can hold thousands of skipped rows: read them all.
    RestClient *rest = m_rest.get();
    QCoro::Task<QList<AwayReplyRow>> read =
        RestPaging::readAll<AwayReplyRow>(QLatin1String(awayWindowLabel), [rest, query](qint64 first, qint64 last) {
            return rest->select(awayReplies, query, RestClient::Range{first, last});
        });
    co_return co_await read;
}

// Reads across all windows of the user. Skipped rows are excluded, trigger times at or after since
// are kept, and the oldest rows come first. since is written as whole-second text before it is
// compared.
QCoro::Task<QList<SupabaseService::AwayReplyRow>> SupabaseService::fetchAwayRepliesSince(QUuid userId,
                                                                                         QDateTime since)
{
    RestQuery query;
    query.select(QLatin1String(AwayReplyRow::columns))
        .eq(QStringLiteral("user_id"), uuidText(userId))
        .neq(QStringLiteral("status"), skipped)
        .gte(QStringLiteral("trigger_message_at"), wholeSecondsTimestampText(since));
    orderByTriggerThenIdentity(query, true);
    RestClient *rest = m_rest.get();
    QCoro::Task<QList<AwayReplyRow>> read =
        RestPaging::readAll<AwayReplyRow>(QLatin1String(awaySinceLabel), [rest, query](qint64 first, qint64 last) {
            return rest->select(awayReplies, query, RestClient::Range{first, last});
        });
    co_return co_await read;
}

// Inserts one ledger row. Request errors are not caught here and reach the caller.
QCoro::Task<> SupabaseService::insertAwayReply(AwayReplyRow row)
{
    RestClient::Insert insert;
    insert.table = awayReplies;
    insert.rows = RestRows::body(row, QStringLiteral("away reply row"));
    QCoro::Task<QByteArray> request = m_rest->insert(insert);
    co_await request;
}

// Moves a contact's rows in one window from fromStatus to the patch's values. If fromStatus is
// "skipped", the neq and eq filters on status exclude each other, so nothing changes. The reply is
// not inspected, so a filter that matches no row passes silently.
QCoro::Task<> SupabaseService::updateAwayReplyStatus(QUuid userId, QString windowId, QString contactKey,
                                                     QString fromStatus, AwayReplyStatusPatch patch)
{
    RestClient::Update update;
    update.table = awayReplies;
    update.values = RestRows::body(patch.toJson());
    // Skipped and dry-run rows are written once and never change; only rows
    // still in fromStatus move, so settling one reply never rewrites an
    // earlier reply to the same sender.
    update.filters.eq(QStringLiteral("user_id"), uuidText(userId))
        .eq(QStringLiteral("window_id"), windowId)
        .eq(QStringLiteral("contact_key"), contactKey)
        .neq(QStringLiteral("status"), skipped)
        .eq(QStringLiteral("status"), fromStatus);
    QCoro::Task<QByteArray> request = m_rest->update(update);
    co_await request;
}

// An empty list returns before any request is made. On a clash of user_id and source_id,
// ignoreDuplicates set to false makes the incoming row's values replace the stored verdict instead
// of being dropped.
QCoro::Task<> SupabaseService::upsertAwayCandidates(QList<AwayCandidateRow> rows)
{
    if (rows.isEmpty())
        co_return;
    RestClient::Upsert upsert;
    upsert.table = awayCandidates;
    upsert.rows = RestRows::body(encodedRows(rows, QStringLiteral("away candidate rows")));
    upsert.onConflict = QStringLiteral("user_id,source_id");
    upsert.ignoreDuplicates = false;
    upsert.returnRows = true;
    QCoro::Task<QByteArray> request = m_rest->upsert(upsert);
    co_await request;
}

// Returns only rows marked reply-worthy whose message time is at or after since (in whole
// seconds), oldest first, read across all pages.
QCoro::Task<QList<SupabaseService::AwayCandidateRow>> SupabaseService::fetchReplyWorthyCandidates(QUuid userId,
                                                                                                  QDateTime since)
{
    RestQuery query;
    query.select(QLatin1String(AwayCandidateRow::columns))
        .eq(QStringLiteral("user_id"), uuidText(userId))
        .eq(QStringLiteral("reply_worthy"), QStringLiteral("true"))
        .gte(QStringLiteral("message_at"), wholeSecondsTimestampText(since))
        .order(QStringLiteral("message_at"), true)
        // One row per user and message, so the message id settles every tie
        // and pages neither skip nor repeat rows of the same second.
        .order(u"source_id"_s, true);
    RestClient *rest = m_rest.get();
    QCoro::Task<QList<AwayCandidateRow>> read =
        RestPaging::readAll<AwayCandidateRow>(QLatin1String(replyWorthyLabel), [rest, query](qint64 first, qint64 last) {
            return rest->select(awayCandidates, query, RestClient::Range{first, last});
        });
    co_return co_await read;
}

// Deletes the user's candidates whose message_at is strictly before olderThan. Every
// std::exception from the request is swallowed, so this never throws to its caller.
QCoro::Task<> SupabaseService::pruneAwayCandidates(QUuid userId, QDateTime olderThan)
{
    RestClient::Delete remove;
    remove.table = awayCandidates;
    remove.filters.eq(QStringLiteral("user_id"), uuidText(userId))
        .lt(QStringLiteral("message_at"), wholeSecondsTimestampText(olderThan));
    remove.returnRows = true;
    try {
        QCoro::Task<QByteArray> request = m_rest->remove(remove);
        co_await request;
    } catch (const std::exception &) {
        // The next cycle prunes again.
    }
}

// Without a signed-in user, or on any request or decode failure, the result is an empty list, so a
// caller cannot tell a failure from having no requests. It is a single select with no range, so
// the oldest pending requests come first.
QCoro::Task<QList<SupabaseService::SendRequestRow>> SupabaseService::fetchPendingSendRequests()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return {};
    RestQuery query;
    query.select(QLatin1String(SendRequestRow::columns))
        .eq(QStringLiteral("user_id"), uuidText(*user))
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .order(QStringLiteral("requested_at"), true);
    try {
        QCoro::Task<QByteArray> request = m_rest->select(sendRequests, query);
        co_return RestRows::decode<SendRequestRow>(co_await request);
    } catch (const std::exception &) {
    }
    co_return {};
}

// Works as a compare-and-set from pending to sending. The result is true only when the backend
// returns the changed row. Example: two pollers claim the same id; the first gets one row back and
// true, the second finds no pending row, gets an empty array and false. Failures are reported and
// also give false.
QCoro::Task<bool> SupabaseService::claimManualAwaySend(QString id)
{
    try {
        RestClient::Update update;
        update.table = sendRequests;
        update.values = QJsonDocument(QJsonObject{{u"status"_s, u"sending"_s}}).toJson(QJsonDocument::Compact);
        // Only a request still pending moves: of two pollers, one gets the row.
        update.filters.eq(QStringLiteral("id"), id).eq(QStringLiteral("status"), QStringLiteral("pending"));
        update.returnRows = true;
        QCoro::Task<QByteArray> request = m_rest->update(update);
        const QJsonDocument changed = QJsonDocument::fromJson(co_await request);
        // A reply that is not a JSON array, or an empty one, counts as not claimed.
        co_return changed.isArray() && !changed.array().isEmpty();
    } catch (const std::exception &error) {
        reportWriteFailure(QStringLiteral("claimManualAwaySend"), error);
    }
    co_return false;
}

// Writes the final status, the optional detail and the current time. The filter is on id alone, so
// this applies whatever status the row holds. Failures are reported and not thrown.
QCoro::Task<> SupabaseService::resolveManualAwaySend(QString id, QString status, std::optional<QString> detail)
{
    try {
        RestClient::Update update;
        update.table = sendRequests;
        update.values = RestRows::body(SendRequestResolvePatch{status, detail, Clock::current().now()},
                                       QStringLiteral("send request resolution"));
        update.filters.eq(QStringLiteral("id"), id);
        update.returnRows = true;
        QCoro::Task<QByteArray> request = m_rest->update(update);
        co_await request;
    } catch (const std::exception &error) {
        reportWriteFailure(QStringLiteral("resolveManualAwaySend"), error);
    }
}

} // namespace velmo
