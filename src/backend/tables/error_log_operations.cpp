// The error reporter's table, error_logs.

#include "backend/rest/rest_client.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"

namespace velmo {

// An empty list returns the default outcome, the same value as a successful insert, without any
// request. With no signed-in user nothing is sent and noSignedInUser is returned. Otherwise every
// row goes out in one insert, and a failure comes back as a failed outcome carrying its
// description instead of being thrown.
QCoro::Task<SupabaseService::ErrorLogsOutcome> SupabaseService::insertErrorLogs(QList<ErrorLogInsert> rows)
{
    if (rows.isEmpty())
        co_return ErrorLogsOutcome{};
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return ErrorLogsOutcome{ErrorLogsOutcome::Kind::noSignedInUser, {}};

    QJsonArray array;
    // rows is this coroutine's own copy, so stamping the user id into it does not reach the
    // caller's list.
    for (ErrorLogInsert &row : rows) {
        row.userId = *user;
        array.append(row.toJson());
    }
    try {
        RestClient::Insert insert;
        insert.table = QStringLiteral("error_logs");
        insert.rows = RestRows::body(array);
        QCoro::Task<QByteArray> request = m_rest->insert(insert);
        co_await request;
    } catch (const std::exception &error) {
        // Never reported: that would feed the failing table its own failure.
        const QString description = RestRows::description(error);
        debugLog(QStringLiteral("error_logs insert failed (non-fatal): ") + description);
        co_return ErrorLogsOutcome{ErrorLogsOutcome::Kind::failed, description};
    }
    co_return ErrorLogsOutcome{};
}

} // namespace velmo
