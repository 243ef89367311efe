// The user's own tasks and events: velmo_tasks and velmo_events.

#include "backend/rest/rest_client.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/task_done_patch.h"
#include "backend/wire/task_due_patch.h"
#include "backend/wire/task_priority_patch.h"
#include "backend/wire/task_sort_index_patch.h"
#include "backend/wire/task_undo_patch.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"

namespace velmo {

namespace {

// Table names used by the helpers and methods below.
const QString velmoTasks = QStringLiteral("velmo_tasks");
const QString velmoEvents = QStringLiteral("velmo_events");

// Builds an update of a single task, matched by id alone and asking for the changed row back. Each
// task change below goes through here.
RestClient::Update taskUpdate(const QUuid &id, const QJsonObject &values)
{
    RestClient::Update update;
    update.table = velmoTasks;
    update.values = RestRows::body(values);
    update.filters.eq(QStringLiteral("id"), uuidText(id));
    update.returnRows = true;
    return update;
}

// Sends one change of a task; a failure is logged under the line's text and
// thrown.
QCoro::Task<> updateTask(RestClient *rest, QUuid id, QJsonObject values, QString failureLine)
{
    try {
        // The update is built fresh from id and values, which this coroutine holds by value for as
        // long as it is suspended.
        QCoro::Task<QByteArray> reply = rest->update(taskUpdate(id, values));
        co_await reply;
    } catch (const std::exception &error) {
        debugLog(failureLine + RestRows::description(error));
        throw;
    }
}

// Inserts one row into the given table. A failure is logged with the table name and rethrown, so
// callers see the original error.
QCoro::Task<> insertRow(RestClient *rest, QString table, QJsonObject row)
{
    try {
        RestClient::Insert insert;
        insert.table = table;
        insert.rows = RestRows::body(row);
        QCoro::Task<QByteArray> reply = rest->insert(insert);
        co_await reply;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DB insert ") + table + QStringLiteral(" FAILED: ") + RestRows::description(error));
        throw;
    }
}

} // namespace

// The row's JSON is built before the request, and any failure reaches the caller after insertRow
// has logged it.
QCoro::Task<> SupabaseService::insertTask(VelmoTaskInsert row)
{
    QCoro::Task<> insert = insertRow(m_rest.get(), velmoTasks, row.toJson());
    co_await insert;
}

// With includeCompleted true no completion filter is added, so the list covers all tasks. Tasks
// come newest first and are capped at taskListLimit, with no paging beyond that cap.
QCoro::Task<QList<VelmoTask>> SupabaseService::fetchOpenTasks(bool includeCompleted)
{
    RestQuery query;
    query.select(QStringLiteral("*"));
    if (!includeCompleted)
        query.eq(QStringLiteral("completed"), QStringLiteral("false"));
    query.order(QStringLiteral("created_at"), false).limit(taskListLimit);
    QCoro::Task<QByteArray> reply = m_rest->select(velmoTasks, query);
    co_return RestRows::decode<VelmoTask>(co_await reply);
}

// Completed tasks with a completion time at or after since (in whole seconds), most recently
// completed first, capped at completedTaskLimit.
QCoro::Task<QList<VelmoTask>> SupabaseService::fetchCompletedTasks(QDateTime since)
{
    RestQuery query;
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("completed"), QStringLiteral("true"))
        .gte(QStringLiteral("completed_at"), wholeSecondsTimestampText(since))
        .order(QStringLiteral("completed_at"), false)
        .limit(completedTaskLimit);
    QCoro::Task<QByteArray> reply = m_rest->select(velmoTasks, query);
    co_return RestRows::decode<VelmoTask>(co_await reply);
}

// The completion time comes from the shared clock at the moment of the call.
QCoro::Task<> SupabaseService::completeTask(QUuid id)
{
    QCoro::Task<> update = updateTask(m_rest.get(), id, TaskDonePatch::at(Clock::current().now()).toJson(),
                                      QStringLiteral("DB complete velmo_tasks FAILED: "));
    co_await update;
}

QCoro::Task<> SupabaseService::uncompleteTask(QUuid id)
{
    // An explicit null, so a reopened task carries no completion time.
    QJsonObject values = TaskUndoPatch{}.toJson();
    // Inserting the key with a JSON null makes the request clear the column instead of leaving the
    // old completion time in place.
    values.insert(QStringLiteral("completed_at"), QJsonValue::Null);
    QCoro::Task<> update = updateTask(m_rest.get(), id, values, QStringLiteral("DB uncomplete velmo_tasks FAILED: "));
    co_await update;
}

// Deletes by id only. A failure is logged and rethrown.
QCoro::Task<> SupabaseService::deleteTask(QUuid id)
{
    try {
        RestClient::Delete remove;
        remove.table = velmoTasks;
        remove.filters.eq(QStringLiteral("id"), uuidText(id));
        remove.returnRows = true;
        QCoro::Task<QByteArray> reply = m_rest->remove(remove);
        co_await reply;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DB delete velmo_tasks FAILED: ") + RestRows::description(error));
        throw;
    }
}

// An absent or empty time leaves dueTime at the patch's default, so only a non-empty time is set
// alongside the new day.
QCoro::Task<> SupabaseService::rescheduleTask(QUuid id, QString day, std::optional<QString> timeOfDay)
{
    TaskDuePatch patch;
    patch.dueDate = day;
    if (timeOfDay && !timeOfDay->isEmpty())
        patch.dueTime = timeOfDay;
    QCoro::Task<> update =
        updateTask(m_rest.get(), id, patch.toJson(), QStringLiteral("DB reschedule velmo_tasks FAILED: "));
    co_await update;
}

// Sends one update per index, one after another. The first failure stops the loop: earlier indexes
// stay saved, later ones are not sent, and the error is only logged, never thrown.
QCoro::Task<> SupabaseService::saveTaskSortIndexes(QList<TaskSortIndex> indexes)
{
    try {
        for (const TaskSortIndex &index : std::as_const(indexes)) {
            const TaskSortIndexPatch patch{index.sortIndex};
            QCoro::Task<QByteArray> reply = m_rest->update(taskUpdate(index.id, patch.toJson()));
            co_await reply;
        }
    } catch (const std::exception &error) {
        // The column is newer than some backends; the order stays local.
        debugLog(QStringLiteral("velmo_tasks sort_index update skipped (column may not exist yet): ")
                 + RestRows::description(error));
    }
}

// The priority text is passed through as given. A failure is logged and rethrown by updateTask.
QCoro::Task<> SupabaseService::setTaskPriority(QUuid id, QString priority)
{
    QCoro::Task<> update = updateTask(m_rest.get(), id, TaskPriorityPatch{priority}.toJson(),
                                      QStringLiteral("DB priority velmo_tasks FAILED: "));
    co_await update;
}

QCoro::Task<> SupabaseService::insertEvent(VelmoEventInsert row)
{
    QCoro::Task<> insert = insertRow(m_rest.get(), velmoEvents, row.toJson());
    co_await insert;
}

// Events come earliest start date first, capped at eventListLimit.
QCoro::Task<QList<VelmoEvent>> SupabaseService::fetchEvents()
{
    RestQuery query;
    query.select(QStringLiteral("*")).order(QStringLiteral("start_date"), true).limit(eventListLimit);
    QCoro::Task<QByteArray> reply = m_rest->select(velmoEvents, query);
    co_return RestRows::decode<VelmoEvent>(co_await reply);
}

} // namespace velmo
