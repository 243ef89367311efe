#include "shell/shell_actions.h"

#include "app_state/app_state.h"
#include "mac/updater_manager.h"
#include "shell/logging_p.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

std::function<QCoro::Task<>()> notYet(const char *operation)
{
    return [operation]() -> QCoro::Task<> {
        qCInfo(lcShell) << operation << "is not part of this build yet";
        co_return;
    };
}

} // namespace

ShellActions ShellActions::forState(AppState &state)
{
    QPointer<AppState> guarded(&state);
    ShellActions actions;
    actions.loadPendingItems = [guarded]() -> QCoro::Task<> {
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
    actions.loadOwnTasksAndEvents = notYet("loading own tasks and events");
    actions.refreshAppleItems = notYet("refreshing reminders and calendar events");
    actions.refreshHomeWeather = notYet("refreshing the home weather");
    actions.saveWidgetSnapshot = [] {};
    actions.stampLastUserOpen = [guarded](const QDateTime &now) {
        if (guarded)
            guarded->stampLastUserOpen(now);
    };
    actions.resumeScanningIfPaused = [guarded](QString reason) -> QCoro::Task<> {
        if (guarded)
            co_await guarded->resumeScanningIfPaused(std::move(reason));
    };
    actions.scanNow = notYet("scanning from the tray");
    actions.answerAskRoute = [](AskRoute, bool) -> QCoro::Task<> {
        qCInfo(lcShell) << "routing an approved item is not part of this build yet";
        co_return;
    };
    actions.todayTaskRows = [] { return 0; };
    actions.checkForUpdates = [] { UpdaterManager::shared().controller().checkForUpdates(); };
    return actions;
}

} // namespace velmo
