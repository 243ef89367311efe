/*
 * Handles the task screen's edits to two kinds of rows: own tasks kept by the backend, with ids
 * "velmo:" plus a UUID, and Apple reminders, with ids "apple:" plus an identifier. Each action
 * parses the row id to choose its path and calls the backend or the EventKit service. It then
 * removes the row locally, shows a toast for a refusal, or reloads. Completions open a
 * three-second window holding one undo action, and toasts close after 2.5 seconds; both windows
 * use timers that restartWindow makes lazily. Every coroutine checks a guarded pointer after each
 * suspension, because the state may be destroyed while it waits.
 */
#include "app_state/state/app_state.h"

#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo {

namespace {

constexpr auto completionUndoLength = 3000ms;
constexpr auto taskToastLength = 2500ms;
// 86400 seconds is the 24 hours that loadRecentlyCompleted looks back.
constexpr qint64 recentlyCompletedSeconds = 86400;

// loadRecentlyCompleted builds row ids with these prefixes, and ownTaskId and reminderId read them
// back.
const QString velmoPrefix = u"velmo:"_s;
const QString applePrefix = u"apple:"_s;

// The own task's id of a row id, when it is "velmo:" and a UUID.
std::optional<QUuid> ownTaskId(const QString &rowId)
{
    if (!rowId.startsWith(velmoPrefix))
        return std::nullopt;
    // The text after "velmo:" must parse as a UUID. Text that does not parse gives a null id and
    // so nullopt, and such a row falls through to the reload-only path in rescheduleTask.
    const QUuid id = QUuid::fromString(QStringView(rowId).mid(velmoPrefix.size()));
    if (id.isNull())
        return std::nullopt;
    return id;
}

// The reminder identifier of a row id, when it is "apple:" and something.
std::optional<QString> reminderId(const QString &rowId)
{
    if (!rowId.startsWith(applePrefix))
        return std::nullopt;
    // "apple:" with nothing after it yields an empty identifier, which is still accepted.
    return rowId.mid(applePrefix.size());
}

// The refusal a reminder's list or recurrence gives, as a toast; none for
// any other failure.
std::optional<QString> refusalText(const EventKitService::Failure &failure, const QString &fallback)
{
    // Only the readOnly and recurring kinds become toasts. Every other failure returns nullopt,
    // and callers log it and set the auth message. An empty description falls back to the caller's
    // text.
    const auto *own = std::get_if<EventKitService::EventKitError>(&failure);
    if (!own
        || (own->kind() != EventKitService::EventKitError::Kind::readOnly
            && own->kind() != EventKitService::EventKitError::Kind::recurring))
        return std::nullopt;
    const QString text = own->errorDescription();
    return text.isEmpty() ? fallback : text;
}

// The undo actions hold the state weakly: they may run after it is gone.
QCoro::Task<> undoReminderCompletion(QPointer<AppState> state, EventKitService calendars, QString identifier)
{
    // The un-completion runs even when the state is gone; only the refresh needs the state.
    co_await calendars.uncompleteReminder(identifier);
    if (state)
        co_await state->refreshAppleItems();
}

QCoro::Task<> undoOwnCompletion(QPointer<AppState> state, QUuid id)
{
    // The service is reached through the state, so without it nothing can be undone.
    if (!state)
        co_return;
    try {
        co_await state->supabase().uncompleteTask(id);
    } catch (const BackendError &) {
        // Logged by the service; the reload below shows the truth.
    }
    if (state)
        co_await state->loadOwnTasksAndEvents();
}

// Own rows, then reminders and events, while the state exists.
QCoro::Task<> reloadTaskRows(QPointer<AppState> state)
{
    if (state)
        co_await state->loadOwnTasksAndEvents();
    if (state)
        co_await state->refreshAppleItems();
}

} // namespace

// The timer pointer is passed by reference, so the first call creates the timer and stores it in
// the caller's handle. Later calls reuse it. Stopping and starting again makes a second toast or
// completion within the window restart its full length.
void AppState::restartWindow(ClockTimer *&timer, std::chrono::milliseconds length, void (AppState::*close)())
{
    if (!timer) {
        // A child of the state: it stops firing when the state is gone.
        timer = Clock::current().createTimer(this);
        connect(timer, &ClockTimer::timeout, this, close);
    }
    timer->stop();
    timer->start(length, false);
}

QCoro::Task<> AppState::loadRecentlyCompleted()
{
    const QPointer<AppState> self(this);
    // Example: at 10:00 today, since is 10:00 yesterday.
    const QDateTime since = Clock::current().now().addSecs(-recentlyCompletedSeconds);
    QList<VelmoTask> ownRows;
    try {
        // A backend failure leaves ownRows empty, so the list shows reminders only.
        ownRows = co_await m_supabase->fetchCompletedTasks(since);
    } catch (const BackendError &) {
        // Reminders only.
    }
    if (!self)
        co_return;
    QList<CompletedTask> completed;
    for (const VelmoTask &task : std::as_const(ownRows)) {
        if (task.completedAt)
            completed.append({velmoPrefix + task.id.toString(QUuid::WithoutBraces).toUpper(), task.title,
                              *task.completedAt, true});
    }
    const QList<EventKitService::AppleReminder> reminders = co_await eventKit().recentlyCompletedReminders(since);
    if (!self)
        co_return;
    for (const EventKitService::AppleReminder &reminder : reminders) {
        if (reminder.completedAt)
            completed.append({applePrefix + reminder.id, reminder.title, *reminder.completedAt, false});
    }
    // Own rows are appended first, so at equal completion times the stable sort keeps them ahead
    // of reminders.
    std::stable_sort(completed.begin(), completed.end(), CompletedTask::newestFirst);
    setRecentlyCompleted(completed);
}

void AppState::showCompletionUndo(const QString &text, std::function<QCoro::Task<>()> undo)
{
    setCompletionUndoText(text);
    // A new completion replaces any pending undo action; only the latest one can be undone.
    m_handles.completionUndo = std::move(undo);
    restartWindow(m_handles.completionUndoTask, completionUndoLength, &AppState::closeCompletionUndo);
}

void AppState::closeCompletionUndo()
{
    // Closing discards the action without running it.
    setCompletionUndoText(std::nullopt);
    m_handles.completionUndo = nullptr;
}

QCoro::Task<> AppState::completeReminder(EventKitService::AppleReminder reminder)
{
    const QPointer<AppState> self(this);
    const EventKitService calendars = eventKit();
    // A false result leaves the list as it was.
    if (!co_await calendars.completeReminder(reminder.id) || !self)
        co_return;
    // The row is removed locally rather than reloaded, so it disappears at once.
    QList<EventKitService::AppleReminder> left = m_appleReminders;
    left.removeIf([&](const EventKitService::AppleReminder &r) { return r.id == reminder.id; });
    setAppleReminders(left);
    // The undo keeps this copy of the service, so it un-completes through the same service that
    // completed the reminder.
    showCompletionUndo(u"Task completed"_s, [state = self, calendars, id = reminder.id] {
        return undoReminderCompletion(state, calendars, id);
    });
}

QCoro::Task<> AppState::setOwnTaskCompleted(VelmoTask task)
{
    const QPointer<AppState> self(this);
    std::optional<QString> refused;
    try {
        co_await m_supabase->completeTask(task.id);
    } catch (const BackendError &error) {
        // A quit cancellation returns silently, with no toast.
        if (isQuitCancellation(error))
            co_return;
        // Logged by the service. The row stays as it was: gone, it would
        // look done until the next reload brought it back.
        refused = error.localizedDescription();
    }
    if (!self)
        co_return;
    if (refused) {
        showTaskToast(u"Couldn't complete: "_s + *refused);
        co_return;
    }
    QList<VelmoTask> left = m_velmoTasks;
    left.removeIf([&](const VelmoTask &t) { return t.id == task.id; });
    setVelmoTasks(left);
    showCompletionUndo(u"Task completed"_s,
                       [state = self, id = task.id] { return undoOwnCompletion(state, id); });
}

QCoro::Task<> AppState::undoCompletion()
{
    const QPointer<AppState> self(this);
    // Taking the action and clearing the slot stops a second press from running it twice. Stopping
    // the timer stops a later closeCompletionUndo.
    std::function<QCoro::Task<>()> undo = std::exchange(m_handles.completionUndo, nullptr);
    if (m_handles.completionUndoTask)
        m_handles.completionUndoTask->stop();
    setCompletionUndoText(std::nullopt);
    if (undo)
        co_await undo();
    // Recently completed is reloaded even when no undo was pending.
    if (self)
        co_await loadRecentlyCompleted();
}

QCoro::Task<> AppState::deleteOwnTask(VelmoTask task)
{
    const QPointer<AppState> self(this);
    std::optional<QString> refused;
    try {
        co_await m_supabase->deleteTask(task.id);
    } catch (const BackendError &error) {
        if (isQuitCancellation(error))
            co_return;
        // Logged by the service; the row stays, as for a refused completion.
        refused = error.localizedDescription();
    }
    if (!self)
        co_return;
    if (refused) {
        showTaskToast(u"Couldn't delete: "_s + *refused);
        co_return;
    }
    QList<VelmoTask> left = m_velmoTasks;
    left.removeIf([&](const VelmoTask &t) { return t.id == task.id; });
    // Removed locally like a completion, but with no undo window.
    setVelmoTasks(left);
}

void AppState::showTaskToast(const QString &text)
{
    setTaskToast(text);
    restartWindow(m_handles.taskToastTask, taskToastLength, &AppState::closeTaskToast);
}

void AppState::closeTaskToast()
{
    setTaskToast(std::nullopt);
}

QCoro::Task<> AppState::rescheduleTask(UITask row, QDateTime target)
{
    const QPointer<AppState> self(this);
    const QTimeZone zone = Clock::current().timeZone();
    // The date is taken in the clock's zone. For example, a target of 23:30 local keeps that local
    // date even when UTC has moved to the next day.
    const QString dueDate = target.toTimeZone(zone).date().toString(u"yyyy-MM-dd"_s);

    if (const std::optional<QUuid> id = ownTaskId(row.id)) {
        // The row keeps its time of day; a date-only row stays date-only.
        std::optional<QString> dueTime;
        // Example: a due time of 14:05 local sends "14:05". A due time of 00:00 sends no time, so
        // a task timed at exactly midnight becomes date-only.
        if (row.due) {
            const QTime time = row.due->toTimeZone(zone).time();
            if (time.hour() != 0 || time.minute() != 0)
                dueTime = QString::asprintf("%02d:%02d", time.hour(), time.minute());
        }
        std::optional<QString> refused;
        try {
            co_await m_supabase->rescheduleTask(*id, dueDate, dueTime);
        } catch (const BackendError &error) {
            if (isQuitCancellation(error))
                co_return;
            // Logged by the service. The task stays where it was, so it
            // keeps its manual position and its priority mark.
            refused = error.localizedDescription();
        }
        if (!self)
            co_return;
        if (refused) {
            showTaskToast(u"Couldn't reschedule: "_s + *refused);
            co_return;
        }
        // A moved task loses its manual position and its priority mark.
        co_await m_supabase->saveTaskSortIndexes({{*id, std::nullopt}});
        if (!self)
            co_return;
        // The priority is reset only when the row carried one.
        if (row.priority) {
            try {
                co_await m_supabase->setTaskPriority(*id, u"normal"_s);
            } catch (const BackendError &error) {
                if (isQuitCancellation(error))
                    co_return;
                // Moved but still marked, as the reload below shows.
                refused = error.localizedDescription();
            }
            if (!self)
                co_return;
            if (refused)
                showTaskToast(u"Couldn't change priority: "_s + *refused);
        }
        co_await reloadTaskRows(self);
        co_return;
    }

    if (const std::optional<QString> identifier = reminderId(row.id)) {
        const EventKitService calendars = eventKit();
        // A nullopt failure means the reminder moved.
        const std::optional<EventKitService::Failure> failure = co_await calendars.rescheduleReminder(*identifier, target);
        if (!self)
            co_return;
        if (!failure) {
            // Priority 0 clears the reminder's mark. Any failure from this call is not inspected.
            if (row.priority)
                co_await calendars.setReminderPriority(*identifier, 0);
            co_await reloadTaskRows(self);
            co_return;
        }
        if (const std::optional<QString> refusal = refusalText(*failure, u"Can't move this reminder"_s)) {
            showTaskToast(*refusal);
        } else {
            const QString description = EventKitService::describe(*failure);
            debugLog(u"⚠️ reschedule_failed: "_s + description);
            setAuthMessage(u"Couldn't reschedule: "_s + description);
        }
        // After a failure only Apple items reload, since no own row changed.
        co_await refreshAppleItems();
        co_return;
    }

    // A row id matching neither prefix changes nothing and only reloads both sources.
    co_await reloadTaskRows(self);
}

QCoro::Task<> AppState::setTaskPriority(UITask row, std::optional<QString> priority, std::optional<QString> toast)
{
    const QPointer<AppState> self(this);
    if (const std::optional<QUuid> id = ownTaskId(row.id)) {
        std::optional<QString> refused;
        try {
            // An absent priority is sent as "normal".
            co_await m_supabase->setTaskPriority(*id, priority.value_or(u"normal"_s));
        } catch (const BackendError &error) {
            if (isQuitCancellation(error))
                co_return;
            // Logged by the service. The row keeps the mark the backend
            // holds, and no success notice shows.
            refused = error.localizedDescription();
        }
        if (!self)
            co_return;
        if (refused) {
            showTaskToast(u"Couldn't change priority: "_s + *refused);
            co_return;
        }
    } else if (const std::optional<QString> identifier = reminderId(row.id)) {
        // "high" maps to 1 and "low" to 9. Anything else, including "normal" or an absent
        // priority, maps to 0.
        const int ekPriority = priority == u"high"_s ? 1 : priority == u"low"_s ? 9 : 0;
        const std::optional<EventKitService::Failure> failure =
            co_await eventKit().setReminderPriority(*identifier, ekPriority);
        if (!self)
            co_return;
        if (failure) {
            if (const std::optional<QString> refusal = refusalText(*failure, u"Can't change this reminder"_s)) {
                showTaskToast(*refusal);
            } else {
                const QString description = EventKitService::describe(*failure);
                debugLog(u"⚠️ priority_change_failed: "_s + description);
                setAuthMessage(u"Couldn't change priority: "_s + description);
            }
            co_return;
        }
    }
    // The toast shows only when no path returned early; a row id matching neither prefix also
    // shows it.
    if (toast)
        showTaskToast(*toast);
    co_await reloadTaskRows(self);
}

QCoro::Task<> AppState::saveOwnTaskOrder(QStringList ids)
{
    QList<SupabaseService::TaskSortIndex> indexes;
    // Each index is the row's position in the full list, non-own rows included. For example,
    // [velmo:A, apple:X, velmo:B] gives A→0 and B→2. A list with no own rows sends nothing.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (const std::optional<QUuid> id = ownTaskId(ids.at(i)))
            indexes.append({*id, i});
    }
    if (!indexes.isEmpty())
        co_await m_supabase->saveTaskSortIndexes(indexes);
}

} // namespace velmo
