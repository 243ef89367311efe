#pragma once

#include <QString>
#include <QUrl>

namespace velmo {

// Launch at login. The registration itself lives with the system; the program
// keeps only the first-run flag. Main thread only.
class LoginItemService
{
public:
    // What the launch-at-login switch shows.
    enum class UIState { on, off, needsApproval, unavailable };

    static constexpr auto firstRunRegisteredKey = "mac.loginItem.firstRunRegistered.v1";

    LoginItemService() = delete;

    // Register and unregister: the state the system holds afterwards. Never throw.
    static UIState registerApp();
    static UIState unregisterApp();
    // Registers once per installation, on the first launch.
    static void registerOnFirstRun();

    // The current service status (0 not registered, 1 enabled, 2 requires
    // approval, 3 not found).
    static int status();
    static QString statusName(int status);
    static UIState uiState(int status);
    // Where the user manages login items: the autostart folder.
    static QUrl openLoginItemsSettings();
};

} // namespace velmo
