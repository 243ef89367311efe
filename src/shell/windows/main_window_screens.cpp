/*
 * Creates the main window's screens: each function returns a new widget, parented to the given
 * widget and bound to the state. Only the home tab is wired further. It starts from the default
 * sources from the state, then gets a guarded scanNow and a sheet factory for the planning
 * dialogs.
 */
#include "shell/windows/main_window_screens.h"

#include "app_state/state/app_state.h"
#include "screens/planning/delegation_view.h"
#include "screens/planning/power_hour_view.h"
#include "screens/planning/status_query_view.h"
#include "screens/planning/week_plan_view.h"
#include "screens/planning/weekly_recap_view.h"
#include "screens/review/mac_home_view.h"
#include "screens/review/queue/mac_review_view.h"
#include "screens/settings/onboarding/mac_onboarding_view.h"
#include "screens/settings/sign_in/mac_password_reset_view.h"
#include "screens/settings/settings_view.h"
#include "screens/tasks/mac_calendar_view.h"
#include "screens/tasks/mac_tasks_view.h"

#include <QPointer>

namespace velmo {

QWidget *makeMainScreen(MainTab tab, AppState &state, QWidget *parent)
{
    switch (tab) {
    case MainTab::home: {
        auto *home = new MacHomeView(state, parent);
        MacHomeView::Sources sources = MacHomeView::stateSources(state);
        const QPointer<AppState> guarded(&state);
        // This replaces the default scanNow and passes the caller's manual flag through, whereas
        // ShellActions::scanNow always passes false.
        sources.scanNow = [guarded](bool manual) -> QCoro::Task<> {
            if (guarded)
                co_await guarded->scanNow(manual);
        };
        // The state is captured by reference without a guard, so this factory relies on the state
        // outliving the home view.
        sources.makeSheet = [&state](MacHomeView::Sheet sheet, QWidget *parent) -> QDialog * {
            switch (sheet) {
            case MacHomeView::Sheet::weekPlan: return new WeekPlanView(state, parent);
            case MacHomeView::Sheet::weeklyRecap: return new WeeklyRecapView(parent);
            case MacHomeView::Sheet::statusQuery: return new StatusQueryView(state, parent);
            case MacHomeView::Sheet::delegation: return new DelegationView(nullptr, parent);
            case MacHomeView::Sheet::powerHour: return new PowerHourView(state, parent);
            case MacHomeView::Sheet::velmoPlus: break; // the home screen makes it itself
            }
            // velmoPlus and any value outside the cases give nullptr, so the caller must handle a
            // missing dialog.
            return nullptr;
        };
        home->setSources(std::move(sources));
        return home;
    }
    case MainTab::review:
        return new MacReviewView(state, parent);
    case MainTab::tasks:
        return new MacTasksView(state, parent);
    case MainTab::calendar:
        return new MacCalendarView(state, parent);
    case MainTab::settings:
        return new SettingsView(state, parent);
    }
    // Every MainTab value returns above; reaching here is undefined behaviour.
    Q_UNREACHABLE();
}

QWidget *makePasswordResetScreen(AppState &state, QWidget *parent)
{
    return new MacPasswordResetView(state, parent);
}

QWidget *makeOnboardingScreen(AppState &state, std::function<void()> onDone, QWidget *parent)
{
    return new MacOnboardingView(state, std::move(onDone), parent);
}

} // namespace velmo
