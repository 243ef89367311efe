// The rows of a finished scan (scan_usage, scan_logs), the ledger mirrors
// (commitments, waiting_on) and the per-sender bars.

#include "backend/backend_error.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/sender_bar_row.h"
#include "foundation/debug_log.h"

namespace velmo {

namespace {

// Writes a finished scan's usage and log rows, mirrors the commitment and waiting-on ledgers, and
// reads the per-sender bars, all through m_rest. The two scan row writes try the full row first.
// On a failure the quit did not cause, they retry with their newer optional columns cleared.
// Ledger upserts go through ledgerUpsert, which keys each row on user and source, so a repeated
// source updates its existing row. Ledger writes and the bar read need a signed-in user, but the
// scan row inserts do not check for one.
const QString ledgerConflict = QStringLiteral("user_id,source_guid");

// Throws RestRows::encodingError when toJson gives nothing, so a row that cannot be encoded never
// reaches the request.
QByteArray scanUsageBody(const ScanUsageInsert &row)
{
    const std::optional<QJsonObject> object = row.toJson();
    if (!object)
        throw RestRows::encodingError(QStringLiteral("scan usage row"));
    return RestRows::body(*object);
}

// With ignoreDuplicates false, a row whose (user_id, source_guid) pair already exists overwrites
// the stored one instead of being skipped. returnRows asks for the written rows back, but both
// callers discard them.
RestClient::Upsert ledgerUpsert(const QString &table, QJsonArray rows)
{
    RestClient::Upsert upsert;
    upsert.table = table;
    upsert.rows = RestRows::body(rows);
    upsert.onConflict = ledgerConflict;
    upsert.ignoreDuplicates = false;
    upsert.returnRows = true;
    return upsert;
}

} // namespace

QCoro::Task<> SupabaseService::insertScanUsage(ScanUsageInsert row)
{
    RestClient::Insert insert;
    insert.table = QStringLiteral("scan_usage");
    try {
        insert.rows = scanUsageBody(row);
        co_await m_rest->insert(insert);
        co_return;
    } catch (const std::exception &error) {
        // Retried below without the columns a lagging table may lack, unless
        // the quit ended it.
        if (isQuitCancellation(error))
            co_return;
    }
    // The row is a copy, so clearing these optional columns changes only the retried body, leaving
    // the rest of the row for a table that lacks them.
    row.cursorHeld.reset();
    row.consecutiveHolds.reset();
    row.degradeErrorCodes.reset();
    row.providerMode.reset();
    row.degradedCalls.reset();
    row.cacheReadTokens.reset();
    row.cacheWriteTokens.reset();
    try {
        insert.rows = scanUsageBody(row);
        co_await m_rest->insert(insert);
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("scan_usage insert skipped (non-fatal): ") + RestRows::description(error));
    }
}

QCoro::Task<> SupabaseService::insertScanLog(ScanLogInsert row)
{
    RestClient::Insert insert;
    insert.table = QStringLiteral("scan_logs");
    insert.rows = RestRows::body(row.toJson());
    try {
        co_await m_rest->insert(insert);
        co_return;
    } catch (const std::exception &error) {
        // Retried below without the column a lagging table may lack, unless
        // the quit ended it.
        if (isQuitCancellation(error))
            throw;
    }
    // The retry has no catch, so a second failure reaches the caller. A quit-ended first attempt
    // is rethrown rather than swallowed.
    row.messagesReviewed.reset();
    insert.rows = RestRows::body(row.toJson());
    co_await m_rest->insert(insert);
}

QCoro::Task<> SupabaseService::upsertCommitments(QList<Commitment> commitments)
{
    const std::optional<QUuid> user = currentUserID();
    // Nothing is sent when signed out or given an empty list. Each commitment is stamped with the
    // signed-in user's id.
    if (!user || commitments.isEmpty())
        co_return;
    QJsonArray rows;
    for (const Commitment &commitment : std::as_const(commitments))
        rows.append(CommitmentRow::fromCommitment(commitment, *user).toJson());
    try {
        // Failures are only logged, so the caller never sees a failed mirror.
        co_await m_rest->upsert(ledgerUpsert(QStringLiteral("commitments"), rows));
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("commitments upsert failed (table missing OR PostgREST schema cache stale — reload "
                                "it): ")
                 + RestRows::description(error));
    }
}

QCoro::Task<> SupabaseService::upsertWaitingOn(QList<WaitingOn> entries)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user || entries.isEmpty())
        co_return;
    QJsonArray rows;
    for (const WaitingOn &entry : std::as_const(entries))
        rows.append(WaitingOnRow::fromWaitingOn(entry, *user).toJson());
    try {
        co_await m_rest->upsert(ledgerUpsert(QStringLiteral("waiting_on"), rows));
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("waiting_on upsert failed (table missing OR PostgREST schema cache stale — reload "
                                "it): ")
                 + RestRows::description(error));
    }
}

QCoro::Task<std::optional<QHash<QString, double>>> SupabaseService::fetchSenderBars()
{
    // Signed out yields an empty map, not none, so callers see no bars rather than a failed read.
    if (!currentUserID())
        co_return QHash<QString, double>{};
    try {
        const QList<SenderBarRow> rows =
            RestRows::decode<SenderBarRow>(co_await m_rest->rpc(QStringLiteral("my_sender_bars"), "{}"));
        QHash<QString, double> bars;
        for (const SenderBarRow &row : rows) {
            // A sender listed more than once keeps its highest bar: rows (a, 0.3), (a, 0.7), (b,
            // 0.5) give a → 0.7 and b → 0.5.
            const auto existing = bars.constFind(row.sender);
            if (existing == bars.constEnd() || row.bar > *existing)
                bars.insert(row.sender, row.bar);
        }
        co_return bars;
    } catch (const std::exception &error) {
        // Ended by the quit, the read did not fail: no bars, as signed out.
        if (isQuitCancellation(error))
            co_return QHash<QString, double>{};
        debugLog(QStringLiteral("⚠️ my_sender_bars failed: ") + RestRows::description(error));
    }
    // Only a failure the quit did not cause reaches here; none tells the caller the read failed,
    // unlike an empty map.
    co_return std::nullopt;
}

} // namespace velmo
