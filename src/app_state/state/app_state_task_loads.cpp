#include "app_state/state/app_state.h"

#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"

using namespace Qt::StringLiterals;

namespace velmo {

EventKitService AppState::eventKit() const
{
    return m_eventKit ? *m_eventKit : EventKitService::shared();
}

void AppState::useEventKit(std::optional<EventKitService> service)
{
    m_eventKit = std::move(service);
}

QCoro::Task<> AppState::refreshAppleItems()
{
    const VelmoSettings settings = VelmoSettings::load();
    const EventKitService calendars = eventKit();
    // Each list is published as soon as it is read, reminders first.
    if (settings.showAppleReminders)
        setAppleReminders(co_await calendars.allIncompleteReminders(true));
    else
        setAppleReminders({});
    if (settings.showAppleCalendar)
        setAppleEvents(co_await calendars.eventsForDay(Clock::current().now(), true));
    else
        setAppleEvents({});
    co_await loadRecentlyCompleted();
}

QCoro::Task<> AppState::loadOwnTasksAndEvents()
{
    if (!m_session) {
        setVelmoTasks({});
        setVelmoEvents({});
        setVelmoItemsLoadFailed(false);
        co_return;
    }
    try {
        setVelmoTasks(co_await m_supabase->fetchOpenTasks(false));
        if (VelmoSettings::load().showVelmoCalendar)
            setVelmoEvents(co_await m_supabase->fetchEvents());
        else
            setVelmoEvents({});
    } catch (const BackendError &error) {
        // What was already reassigned stays; the flag tells the screens.
        setVelmoItemsLoadFailed(true);
        debugLog(u"⚠️ Velmo tasks/events load failed: "_s + error.localizedDescription());
        co_return;
    }
    setVelmoItemsLoadFailed(false);
}

} // namespace velmo
