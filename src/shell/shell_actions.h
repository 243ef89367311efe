#pragma once

#include "app_state/state/ask_route.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>

namespace velmo {

class AppState;

// The state operations the windows and the tray call. Each defaults to the
// state's own operation; the ones the state does not offer yet log that and
// do nothing. Tests install recorders.
struct ShellActions
{
    std::function<QCoro::Task<>()> loadPendingItems;
    std::function<QCoro::Task<>()> loadLatestDigest;
    std::function<QCoro::Task<>()> refreshPendingCount;
    std::function<QCoro::Task<>()> loadOwnTasksAndEvents;
    std::function<QCoro::Task<>()> refreshAppleItems;
    std::function<QCoro::Task<>()> refreshHomeWeather;
    std::function<void()> saveWidgetSnapshot;
    std::function<void(const QDateTime &)> stampLastUserOpen;
    std::function<QCoro::Task<>(QString reason)> resumeScanningIfPaused;
    // The scan of the tray's "Scan now": the manual flag off.
    std::function<QCoro::Task<>()> scanNow;
    // Routes the question that was shown: to the program's own lists when
    // ownLists, else to the calendar store.
    std::function<QCoro::Task<>(AskRoute shown, bool ownLists)> answerAskRoute;
    // Open tasks and reminders due by the end of today.
    std::function<int()> todayTaskRows;
    // Checks for a newer version on the user's request; empty where no
    // updater runs (updates come from the package manager), and then no
    // command offers it.
    std::function<void()> checkForUpdates;

    static ShellActions forState(AppState &state);
};

} // namespace velmo
