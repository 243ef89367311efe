// The stored daily digests: daily_velmos.

#include "backend/error_reporter.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/push_sent_patch.h"
#include "foundation/debug_log.h"
#include "records/uuid_text.h"

namespace velmo {

namespace {

// The table that all of this file's requests address.
const QString dailyVelmos = QStringLiteral("daily_velmos");

// Turns the insert row into a request body. A row that cannot be encoded throws encodingError
// instead of sending an empty body.
QByteArray digestBody(const DailyVelmoInsert &row)
{
    const std::optional<QJsonObject> object = row.toJson();
    if (!object)
        throw RestRows::encodingError(QStringLiteral("daily digest"));
    return RestRows::body(*object);
}

} // namespace

// Picks the digest with the newest generated_at for the given date key, fetching at most one row.
// An empty reply gives nullopt. Request and decode errors reach the caller.
QCoro::Task<std::optional<DailyVelmo>> SupabaseService::fetchLatestDailyVelmo(QString dayKey)
{
    RestQuery query;
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("date"), dayKey)
        .order(QStringLiteral("generated_at"), false)
        .limit(1);
    QCoro::Task<QByteArray> reply = m_rest->select(dailyVelmos, query);
    const QList<DailyVelmo> rows = RestRows::decode<DailyVelmo>(co_await reply);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

// Returns up to limit digests, newest date first.
QCoro::Task<QList<DailyVelmo>> SupabaseService::fetchRecentDailyVelmos(qint64 limit)
{
    RestQuery query;
    query.select(QStringLiteral("*")).order(QStringLiteral("date"), false).limit(limit);
    QCoro::Task<QByteArray> reply = m_rest->select(dailyVelmos, query);
    co_return RestRows::decode<DailyVelmo>(co_await reply);
}

// The clash key user_id and date makes the new digest replace that day's stored one. Encoding is
// done inside the try, so an encoding failure is logged and rethrown like a request failure.
QCoro::Task<> SupabaseService::upsertDailyVelmo(DailyVelmoInsert row)
{
    try {
        RestClient::Upsert upsert;
        upsert.table = dailyVelmos;
        upsert.rows = digestBody(row);
        upsert.onConflict = QStringLiteral("user_id,date");
        upsert.ignoreDuplicates = false;
        upsert.returnRows = true;
        QCoro::Task<QByteArray> reply = m_rest->upsert(upsert);
        co_await reply;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DB upsert daily_velmos FAILED: ") + RestRows::description(error));
        throw;
    }
}

// Without a signed-in user it returns without writing anything. The update is filtered by user and
// date key, and a failure is only reported, not thrown.
QCoro::Task<> SupabaseService::markDailyVelmoPushSent(QString dayKey, QDateTime sentAt)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    try {
        RestClient::Update update;
        update.table = dailyVelmos;
        update.values = RestRows::body(PushSentPatch::at(sentAt).toJson());
        update.filters.eq(QStringLiteral("user_id"), uuidText(*user)).eq(QStringLiteral("date"), dayKey);
        update.returnRows = true;
        QCoro::Task<QByteArray> reply = m_rest->update(update);
        co_await reply;
    } catch (const std::exception &error) {
        // The digest itself stays stored; only the mark is missing.
        reportWriteFailure(QLatin1String(pushSentLabel), error);
    }
}

} // namespace velmo
