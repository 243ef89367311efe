// Account-wide operations: the schema probe, the wipe, account deletion and
// the data export.

#include "backend/backend_error.h"
#include "backend/export.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_paging.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/uuid_text.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

using ColumnMap = QList<std::pair<QString, QStringList>>;

// The columns the program relies on in its main tables.
const ColumnMap &expectedColumns()
{
    // Built once on first call and shared by every later call. checkSchemaDrift asks for exactly
    // these column names, so a table that lacks or has renamed one of them makes that table's
    // probe request fail.
    static const ColumnMap columns{
        {QStringLiteral("pending_items"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("source_type"),
          QStringLiteral("raw_content"), QStringLiteral("ai_summary"), QStringLiteral("edited_content"),
          QStringLiteral("confidence_score"), QStringLiteral("suggested_destination"), QStringLiteral("status"),
          QStringLiteral("routed_to"), QStringLiteral("created_at"), QStringLiteral("actioned_at"),
          QStringLiteral("action_type"), QStringLiteral("suggested_title"), QStringLiteral("suggested_date"),
          QStringLiteral("suggested_time"), QStringLiteral("suggested_notes"), QStringLiteral("sender"),
          QStringLiteral("context")}},
        {QStringLiteral("daily_velmos"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("date"), QStringLiteral("content_json"),
          QStringLiteral("generated_at"), QStringLiteral("push_sent_at")}},
        {QStringLiteral("users"),
         {QStringLiteral("id"), QStringLiteral("email"), QStringLiteral("first_name"), QStringLiteral("zip_code"),
          QStringLiteral("ai_filter_tier"), QStringLiteral("filter_sensitivity"),
          QStringLiteral("onboarding_completed"), QStringLiteral("apple_intelligence_available"),
          QStringLiteral("apns_token")}},
        {QStringLiteral("velmo_tasks"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("title"), QStringLiteral("due_date"),
          QStringLiteral("due_time"), QStringLiteral("notes"), QStringLiteral("completed"),
          QStringLiteral("completed_at"), QStringLiteral("source_item_id"), QStringLiteral("created_at")}},
        {QStringLiteral("velmo_events"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("title"), QStringLiteral("start_date"),
          QStringLiteral("start_time"), QStringLiteral("end_date"), QStringLiteral("notes"),
          QStringLiteral("source_item_id"), QStringLiteral("created_at")}},
        {QStringLiteral("commitments"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("source_guid"), QStringLiteral("content"),
          QStringLiteral("due_date"), QStringLiteral("recipient"), QStringLiteral("recipient_handle"),
          QStringLiteral("location"), QStringLiteral("evidence"), QStringLiteral("via_ai"),
          QStringLiteral("created_at"), QStringLiteral("done_at")}},
        {QStringLiteral("waiting_on"),
         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("source_guid"), QStringLiteral("ask"),
          QStringLiteral("contact"), QStringLiteral("contact_handle"), QStringLiteral("evidence"),
          QStringLiteral("created_at"), QStringLiteral("replied_at")}},
    };
    // The reference points at a function-local static, so it stays valid for the rest of the
    // program and no copy is made per call.
    return columns;
}

// The wipe's tables, in the order they are emptied.
const QStringList wipedTables{QStringLiteral("pending_items"), QStringLiteral("daily_velmos"),
                              QStringLiteral("velmo_tasks"),   QStringLiteral("velmo_events"),
                              QStringLiteral("scan_logs"),     QStringLiteral("sources")};

// Every row of the user in a table, page by page: a single read would stop
// silently at the backend's row cap (or a list screen's limit) and the export
// would look complete while it is not. The id settles ties of the column.
template<JsonRecord T>
QCoro::Task<QList<T>> exportedRows(RestClient *rest, const char *label, QString table, QString owner,
                                   QString column, bool ascending)
{
    // Every page uses the same filters and order. Only rows whose user_id equals owner are read,
    // so rows of other users never enter the export.
    RestQuery query;
    query.select(u"*"_s).eq(u"user_id"_s, owner).order(column, ascending);
    // When the sort column is already id, a second order on id would add nothing. For any other
    // column, id is added in the same direction.
    if (column != QLatin1String("id"))
        query.order(u"id"_s, ascending);
    // The lambda copies table and query, so each page request rebuilds the same filtered, ordered
    // select with only the row range changed. It keeps the raw rest pointer, so the client must
    // outlive the returned task.
    return RestPaging::readAll<T>(QLatin1String(label), [rest, table, query](qint64 first, qint64 last) {
        return rest->select(table, query, RestClient::Range{first, last});
    });
}

// Produces the error thrown when no user is signed in. It is shaped as a transport failure, so
// callers handle it along the same path as a failed URL load.
BackendError authenticationRequired()
{
    return BackendError::transport(UrlLoadingCode::userAuthenticationRequired);
}

} // namespace

// Probes each table in expectedColumns in turn. A failing table is logged and the loop moves on to
// the next one. Only a quit cancellation ends the probe early. Nothing is thrown or returned, so
// drift shows only in the debug log.
QCoro::Task<> SupabaseService::checkSchemaDrift()
{
    for (const auto &[table, columns] : expectedColumns()) {
        RestQuery query;
        // Joins the names with commas, e.g.
        // "id,user_id,date,content_json,generated_at,push_sent_at" for daily_velmos. The limit of
        // 1 keeps each probe to at most one row; what matters is whether the request fails, and
        // the reply body is never read.
        query.select(columns.join(QLatin1Char(','))).limit(1);
        try {
            QCoro::Task<QByteArray> reply = m_rest->select(table, query);
            co_await reply;
        } catch (const std::exception &error) {
            // Ended by the quit, as the other tables' reads would be.
            if (isQuitCancellation(error))
                co_return;
            // The log line names the table and the error text. The exception is swallowed here so
            // that one drifted table does not hide the state of the others.
            debugLog(QStringLiteral("Schema drift detected: ") + table + QStringLiteral(" — ")
                     + RestRows::description(error));
        }
    }
}

// Requires a signed-in user and throws authenticationRequired otherwise. Empties each table in
// wipedTables in that order, deleting only rows whose user_id matches. The users table is not in
// that list, so this call leaves the profile row in place.
QCoro::Task<> SupabaseService::deleteAllUserData()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        throw authenticationRequired();
    for (const QString &table : wipedTables) {
        try {
            RestClient::Delete remove;
            remove.table = table;
            remove.filters.eq(QStringLiteral("user_id"), uuidText(*user));
            // Asks the backend to send the deleted rows back; the reply is awaited only so that
            // errors surface, and its body is discarded.
            remove.returnRows = true;
            QCoro::Task<QByteArray> reply = m_rest->remove(remove);
            co_await reply;
        } catch (const std::exception &error) {
            // The tables before this one stay emptied; a new wipe starts over.
            debugLog(QStringLiteral("DB delete ") + table + QStringLiteral(" FAILED: ")
                     + RestRows::description(error));
            // Rethrowing stops the loop, so the tables after this one keep their rows. It also
            // stops deleteAccount before it removes the auth user.
            throw;
        }
    }
}

// Runs three steps strictly in order: wipe the user's rows, call the delete_user procedure, then
// sign out. A failure in any step propagates and skips the steps after it, so the session stays
// signed in whenever the account could not be fully removed.
QCoro::Task<> SupabaseService::deleteAccount()
{
    QCoro::Task<> wipe = deleteAllUserData();
    co_await wipe;
    try {
        // The procedure is called with an empty JSON object as its arguments; the user id is not
        // passed in the body.
        QCoro::Task<QByteArray> reply = m_rest->rpc(QStringLiteral("delete_user"), QByteArrayLiteral("{}"));
        co_await reply;
    } catch (const std::exception &error) {
        // Logged and rethrown. At this point the wipe has already succeeded, so the data is gone
        // even though the auth user remains.
        debugLog(QStringLiteral("DB delete auth user FAILED: ") + RestRows::description(error));
        throw;
    }
    // Sign-out comes last, because the rpc above must still run as the signed-in user.
    QCoro::Task<> signingOut = signOut();
    co_await signingOut;
}

// Requires a signed-in user. Reads four tables one after another, each through paged reads, so any
// failed page throws and no partial export is produced. Items are sorted by id ascending, digests
// by date descending, tasks by created_at descending and events by start_date ascending.
QCoro::Task<QByteArray> SupabaseService::exportUserData()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        throw authenticationRequired();

    // A raw pointer is passed on to exportedRows, so the service must stay alive until every read
    // below has finished.
    RestClient *rest = m_rest.get();
    const QString owner = uuidText(*user);
    QCoro::Task<QList<PendingItem>> itemsRead = exportedRows<PendingItem>(
        rest, exportedItemsLabel, u"pending_items"_s, owner, u"id"_s, true);
    QList<PendingItem> items = co_await itemsRead;
    QCoro::Task<QList<DailyVelmo>> velmosRead = exportedRows<DailyVelmo>(
        rest, exportedVelmosLabel, u"daily_velmos"_s, owner, u"date"_s, false);
    QList<DailyVelmo> velmos = co_await velmosRead;
    QCoro::Task<QList<VelmoTask>> tasksRead = exportedRows<VelmoTask>(
        rest, exportedTasksLabel, u"velmo_tasks"_s, owner, u"created_at"_s, false);
    QList<VelmoTask> tasks = co_await tasksRead;
    QCoro::Task<QList<VelmoEvent>> eventsRead = exportedRows<VelmoEvent>(
        rest, exportedEventsLabel, u"velmo_events"_s, owner, u"start_date"_s, true);
    QList<VelmoEvent> events = co_await eventsRead;

    // The argument order (items, tasks, events, velmos) differs from the order of the reads above.
    // The current clock time is stamped into the document.
    const Export document = Export::make(currentUserEmail(), std::move(items), std::move(tasks), std::move(events),
                                         std::move(velmos), Clock::current().now());
    const std::optional<QByteArray> bytes = document.encoded();
    // An encoding failure is thrown as an error rather than returned as empty bytes, so a caller
    // never saves an empty export as if it were valid.
    if (!bytes)
        throw RestRows::encodingError(QStringLiteral("data export"));
    co_return *bytes;
}

} // namespace velmo
