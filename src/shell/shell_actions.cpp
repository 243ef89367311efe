/*
 * Builds the default ShellActions from an AppState. Each member forwards to the state operation of
 * the same name through a QPointer. An action called after the state is destroyed does nothing,
 * and its task then completes at once. checkForUpdates is filled only when the updater controller
 * has started.
 */
#include "shell/shell_actions.h"

#include "app_state/state/app_state.h"
#include "mac/updater_manager.h"
#include "shell/logging_p.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velmo {

ShellActions ShellActions::forState(AppState &state)
{
    // Each lambda copies this pointer, so every action checks on its own whether the state still
    // exists.
    QPointer<AppState> guarded(&state);
    ShellActions actions;
    actions.loadPendingItems = [guarded]() -> QCoro::Task<> {
        // The state is checked once, when the task starts; it is not rechecked after the await
        // resumes.
        if (guarded)
            co_await guarded->loadPendingItems();
    };
    actions.loadLatestDigest = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->loadLatestDigest();
    };
    actions.refreshPendingCount = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->refreshPendingCount();
    };
    actions.loadOwnTasksAndEvents = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->loadOwnTasksAndEvents();
    };
    actions.refreshAppleItems = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->refreshAppleItems();
    };
    actions.refreshHomeWeather = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->refreshHomeWeather();
    };
    actions.saveWidgetSnapshot = [guarded] {
        if (guarded)
            guarded->saveWidgetSnapshot();
    };
    actions.stampLastUserOpen = [guarded](const QDateTime &now) {
        if (guarded)
            guarded->stampLastUserOpen(now);
    };
    actions.resumeScanningIfPaused = [guarded](QString reason) -> QCoro::Task<> {
        if (guarded)
            co_await guarded->resumeScanningIfPaused(std::move(reason));
    };
    // Not a manual request: no cooldown, no activity stamp, and nothing
    // while scanning is paused.
    actions.scanNow = [guarded]() -> QCoro::Task<> {
        if (guarded)
            co_await guarded->scanNow(false);
    };
    // Only the question the dialog showed is answered: a newer one replaced
    // it meanwhile and waits for its own answer.
    actions.answerAskRoute = [guarded](AskRoute shown, bool ownLists) -> QCoro::Task<> {
        // Only the ids are compared; if no question is open any more, nothing is sent.
        if (guarded && guarded->askRoute() && guarded->askRoute()->id == shown.id)
            co_await guarded->answerAskRoute(ownLists);
    };
    // Gives 0 once the state is gone, else the row count as an int.
    actions.todayTaskRows = [guarded] { return guarded ? int(guarded->todayTaskRows().size()) : 0; };
    // Checked once, when the actions are built: a controller that starts later leaves this set
    // without the action.
    if (UpdaterManager::shared().controller().isStarted())
        actions.checkForUpdates = [] { UpdaterManager::shared().controller().checkForUpdates(); };
    return actions;
}

} // namespace velmo
