// The review queue: pending_items and review_outcomes.

#include "backend/backend_error.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_paging.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/item_update.h"
#include "backend/wire/review_outcome_row.h"
#include "backend/wire/source_id_row.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Table and column names plus the clash key shared by this file's requests.
const QString pendingItems = QStringLiteral("pending_items");
const QString reviewOutcomes = QStringLiteral("review_outcomes");
const QString createdAt = QStringLiteral("created_at");
// One row per user, source type and source id: a source item is stored at most once per user.
const QString pendingItemsConflict = QStringLiteral("user_id,source_type,source_id");

// The backend caps each reply, so a single request could return a prefix of
// the ids; a scan trusting it would resurface dismissed items. Read in pages
// over a stable order: the whole set or a thrown error.
QCoro::Task<QSet<QString>> allSourceIds(RestClient *rest, QString label, RestQuery query)
{
    // All pages are read under the caller's label, and any failed page throws instead of returning
    // part of the set.
    const QList<SourceIdRow> rows =
        co_await RestPaging::readAll<SourceIdRow>(label, [rest, query](qint64 first, qint64 last) {
            return rest->select(pendingItems, query, RestClient::Range{first, last});
        });
    QSet<QString> ids;
    // Rows without a source id are skipped, and the set merges any repeated ids.
    for (const SourceIdRow &row : rows) {
        if (row.sourceId)
            ids.insert(*row.sourceId);
    }
    co_return ids;
}

// Encodes the whole batch before anything is sent. One unencodable row throws encodingError for
// all of them.
QByteArray insertBody(const QList<PendingItemInsert> &rows)
{
    QJsonArray array;
    for (const PendingItemInsert &row : rows) {
        const std::optional<QJsonObject> object = row.toJson();
        if (!object)
            throw RestRows::encodingError(QStringLiteral("pending item"));
        array.append(*object);
    }
    return RestRows::body(array);
}

} // namespace

// Counts the pending rows through the count the backend reports. When no count comes back it
// throws BackendError code 1 instead of returning 0.
QCoro::Task<qint64> SupabaseService::pendingCount()
{
    RestQuery query;
    query.select(QStringLiteral("id")).eq(QStringLiteral("status"), QStringLiteral("pending"));
    const std::optional<qint64> count = co_await m_rest->count(pendingItems, query);
    if (!count) {
        throw BackendError(QStringLiteral("SupabaseService"), 1,
                           QStringLiteral("pendingCount: no Content-Range count returned — refusing to report 0, "
                                          "which would silently empty the badge."));
    }
    co_return *count;
}

// Pending items only, newest first, up to limit, from a single request.
QCoro::Task<QList<PendingItem>> SupabaseService::fetchPendingItems(qint64 limit)
{
    RestQuery query;
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .order(createdAt, false)
        .limit(limit);
    co_return RestRows::decode<PendingItem>(co_await m_rest->select(pendingItems, query));
}

// Items of any status, newest first, up to limit.
QCoro::Task<QList<PendingItem>> SupabaseService::fetchRecentPendingItems(qint64 limit)
{
    RestQuery query;
    query.select(QStringLiteral("*")).order(createdAt, false).limit(limit);
    co_return RestRows::decode<PendingItem>(co_await m_rest->select(pendingItems, query));
}

QCoro::Task<QList<PendingItem>> SupabaseService::fetchPendingItemsSince(QDateTime since)
{
    RestQuery query;
    // Items made in the same second would otherwise come in any order on
    // each page, so a page boundary among them could skip or repeat one.
    query.select(QStringLiteral("*"))
        .gte(createdAt, wholeSecondsTimestampText(since))
        .order(createdAt, false)
        .order(u"id"_s, false);
    RestClient *rest = m_rest.get();
    // Every page is gathered, newest first, so the result covers all items made at or after since.
    co_return co_await RestPaging::readAll<PendingItem>(
        QLatin1String(pendingItemsSinceLabel), [rest, query](qint64 first, qint64 last) {
            return rest->select(pendingItems, query, RestClient::Range{first, last});
        });
}

// Source ids of any status whose source_date is at or after since. Ordering by id keeps the pages
// stable.
QCoro::Task<QSet<QString>> SupabaseService::fetchKnownSourceIDs(QString sourceType, QDateTime since)
{
    RestQuery query;
    query.select(QStringLiteral("source_id"))
        .eq(QStringLiteral("source_type"), sourceType)
        .gte(QStringLiteral("source_date"), wholeSecondsTimestampText(since))
        .order(QStringLiteral("id"), true);
    co_return co_await allSourceIds(m_rest.get(), QLatin1String(knownSourceIdsLabel), query);
}

// Only rows already routed, dismissed or marked already_done count as resolved.
QCoro::Task<QSet<QString>> SupabaseService::fetchResolvedSourceIDs(QString sourceType, QDateTime since)
{
    RestQuery query;
    query.select(QStringLiteral("source_id"))
        .eq(QStringLiteral("source_type"), sourceType)
        .in(QStringLiteral("status"),
            {QStringLiteral("routed"), QStringLiteral("dismissed"), QStringLiteral("already_done")})
        .gte(QStringLiteral("source_date"), wholeSecondsTimestampText(since))
        .order(QStringLiteral("id"), true);
    co_return co_await allSourceIds(m_rest.get(), QLatin1String(resolvedSourceIdsLabel), query);
}

// Upserts with ignoreDuplicates, so rows already stored under the clash key are left unchanged. A
// failure other than a quit cancellation is logged and the batch is sent once more with
// contextSummary and groupName cleared. An error in that second send reaches the caller.
QCoro::Task<> SupabaseService::insertPendingItems(QList<PendingItemInsert> rows)
{
    // Example: a batch of 3 rows gives the label "insert pending_items (3)".
    const QString label = QStringLiteral("insert pending_items (%1)").arg(rows.size());
    RestClient::Upsert upsert;
    upsert.table = pendingItems;
    upsert.onConflict = pendingItemsConflict;
    upsert.ignoreDuplicates = true;
    upsert.returnRows = true;
    try {
        // Encoding happens inside the try, so an encoding failure also leads to the fallback send.
        upsert.rows = insertBody(rows);
        co_await m_rest->upsert(upsert);
        co_return;
    } catch (const std::exception &error) {
        // Ended by the quit, the rows may be stored; no second write starts.
        if (isQuitCancellation(error))
            throw;
        debugLog(QStringLiteral("DB ") + label + QStringLiteral(" FAILED: ") + RestRows::description(error));
    }
    // A table that lags behind may lack the two context columns.
    for (PendingItemInsert &row : rows) {
        // Clearing both optionals before re-encoding leaves those two fields without values in the
        // second body.
        row.contextSummary.reset();
        row.groupName.reset();
    }
    upsert.rows = insertBody(rows);
    co_await m_rest->upsert(upsert);
}

// A missing actionedAt is filled with the current time in whole seconds. Encoding and request
// failures are both logged and rethrown.
QCoro::Task<> SupabaseService::updatePendingItem(QUuid id, ItemUpdate update)
{
    if (!update.actionedAt)
        update.actionedAt = wholeSecondsTimestampText(Clock::current().now());
    try {
        const std::optional<QJsonObject> values = update.toJson();
        if (!values)
            throw RestRows::encodingError(QStringLiteral("item update"));
        RestClient::Update request;
        request.table = pendingItems;
        request.values = RestRows::body(*values);
        request.filters.eq(QStringLiteral("id"), uuidText(id));
        request.returnRows = true;
        co_await m_rest->update(request);
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DB update pending_items FAILED: ") + RestRows::description(error));
        throw;
    }
}

// Without a signed-in user nothing is recorded. The item id is optional, and an insert failure is
// logged and not thrown.
QCoro::Task<> SupabaseService::recordReviewOutcome(std::optional<QUuid> itemId, QString verdict,
                                                   QStringList editedFields)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    ReviewOutcomeRow row;
    row.userId = uuidText(*user);
    if (itemId)
        row.itemId = uuidText(*itemId);
    row.verdict = verdict;
    row.editedFields = editedFields;
    RestClient::Insert insert;
    insert.table = reviewOutcomes;
    insert.rows = RestRows::body(row.toJson());
    try {
        co_await m_rest->insert(insert);
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("review_outcomes insert skipped (non-fatal): ") + RestRows::description(error));
    }
}

// Returns the newest created_at among the user's review outcomes. No user, no rows, or any failure
// all give nullopt.
QCoro::Task<std::optional<QDateTime>> SupabaseService::fetchLastReviewOutcomeAt()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return std::nullopt;
    RestQuery query;
    query.select(createdAt).eq(QStringLiteral("user_id"), uuidText(*user)).order(createdAt, false).limit(1);
    try {
        const QList<ReviewOutcomeTimeRow> rows =
            RestRows::decode<ReviewOutcomeTimeRow>(co_await m_rest->select(reviewOutcomes, query));
        if (!rows.isEmpty())
            co_return rows.first().createdAt;
    } catch (const std::exception &) {
        // Silent: the inactivity check treats an unknown time as none.
    }
    co_return std::nullopt;
}

} // namespace velmo
