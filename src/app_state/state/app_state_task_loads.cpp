/*
 * Loads the rows the task screens show: Apple reminders and calendar events through an
 * EventKitService, and the user's own tasks and events from the backend. The EventKit service is
 * an optional that can be injected and otherwise falls back to the shared instance. Each load
 * reads VelmoSettings to decide which lists to fetch. After every suspension it checks a guarded
 * pointer, so a state destroyed meanwhile is not touched.
 */
#include "app_state/state/app_state.h"

#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velmo {

EventKitService AppState::eventKit() const
{
    // An injected service takes precedence; otherwise the shared one is used.
    return m_eventKit ? *m_eventKit : EventKitService::shared();
}

void AppState::useEventKit(std::optional<EventKitService> service)
{
    // Passing nullopt returns eventKit to the shared service.
    m_eventKit = std::move(service);
}

QCoro::Task<> AppState::refreshAppleItems()
{
    const QPointer<AppState> self(this);
    // Settings are read once, so a toggle changed during the awaits takes effect on the next
    // refresh.
    const VelmoSettings settings = VelmoSettings::load();
    const EventKitService calendars = eventKit();
    // Each list is published as soon as it is read, reminders first.
    if (settings.showAppleReminders) {
        const QList<EventKitService::AppleReminder> reminders = co_await calendars.allIncompleteReminders(true);
        if (!self)
            co_return;
        setAppleReminders(reminders);
    } else {
        // A hidden source is published as empty, so turning it off clears rows already on screen.
        setAppleReminders({});
    }
    if (settings.showAppleCalendar) {
        const QList<EventKitService::AppleCalendarEvent> events =
            co_await calendars.eventsForDay(Clock::current().now(), true);
        if (!self)
            co_return;
        setAppleEvents(events);
    } else {
        setAppleEvents({});
    }
    // Callers of refreshAppleItems also get the recently completed list refreshed.
    co_await loadRecentlyCompleted();
}

QCoro::Task<> AppState::loadOwnTasksAndEvents()
{
    const QPointer<AppState> self(this);
    // When signed out, both lists are emptied and the failure flag is cleared without calling the
    // backend.
    if (!m_session) {
        setVelmoTasks({});
        setVelmoEvents({});
        setVelmoItemsLoadFailed(false);
        co_return;
    }
    try {
        const QList<VelmoTask> tasks = co_await m_supabase->fetchOpenTasks(false);
        if (!self)
            co_return;
        setVelmoTasks(tasks);
        if (VelmoSettings::load().showVelmoCalendar) {
            const QList<VelmoEvent> events = co_await m_supabase->fetchEvents();
            if (!self)
                co_return;
            setVelmoEvents(events);
        } else {
            setVelmoEvents({});
        }
    } catch (const BackendError &error) {
        // A quit cancellation or a destroyed state returns without touching the failure flag.
        if (!self || isQuitCancellation(error))
            co_return;
        // What was already reassigned stays; the flag tells the screens.
        setVelmoItemsLoadFailed(true);
        debugLog(u"⚠️ Velmo tasks/events load failed: "_s + error.localizedDescription());
        co_return;
    }
    // Reached only when the task fetch succeeded and, if the calendar is shown, the event fetch
    // did too.
    setVelmoItemsLoadFailed(false);
}

} // namespace velmo
