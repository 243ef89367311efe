#pragma once

#include "app_state/rules/main_tab.h"
#include "shell/launch/batch_runner.h"
#include "shell/launch/launch_plan.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <memory>

namespace velmo {

class AppState;
class ShellWindows;
class SingleInstance;

// The working shell of the program: owns the one AppState, runs the launch
// sequence for the kind of launch the entry decided, and answers the
// application's callbacks (became active, a later launch's request, quit).
// Lives for the whole run on the main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Launch steps whose operations live in parts of the program still being
    // built. Each defaults to doing nothing; the shell wires the real
    // operation once it lands, and tests install doubles.
    struct Hooks
    {
        // Makes the delegate the handler of notification taps.
        std::function<void(AppDelegate &)> installNotificationHandler;
        // AppState::start: restores the session, starts the timers and the
        // launch scan.
        std::function<QCoro::Task<>(AppState &)> startAppState;
        // Observes the in-process "velmoOpenMain" request and answers it with
        // handleOpenMainNotification.
        std::function<void(AppDelegate &)> observeOpenMain;
        // installStatusItem: the tray icon and its popover.
        std::function<void(AppDelegate &)> installStatusItem;
        // handleIntentCommand: obeys a command a shortcut left in the handoff
        // folder (at launch, on each change of that folder and on every
        // activation).
        std::function<void(AppDelegate &)> handleIntentCommand;
        // openWelcomeWindow, for a user who has not finished onboarding.
        std::function<void(AppDelegate &)> openWelcomeWindow;
        // Raises an open main or welcome window when a later launch asks.
        std::function<void(AppDelegate &)> raiseWindow;
        // Shows the main window on the state's selected tab, opening it if
        // it is closed, when a link, notification or command names a tab.
        // Before onboarding ends it raises the welcome window instead.
        std::function<void(AppDelegate &)> showMainWindow;
        // handleURL, given a "velmo:" link as written on a command line (its
        // own at launch, or a later launch's).
        std::function<void(AppDelegate &, const QString &link)> handleURL;
        // AppState::scanNow as a manual scan, asked for by a link or a
        // shortcut command.
        std::function<QCoro::Task<>(AppState &)> scanNow;
        // AppState::logStartupDiagnostics, awaited before a batch job.
        std::function<QCoro::Task<>(AppState &)> logStartupDiagnostics;
        // AppState::exportScanAuditHeadless; the audit fails until it lands.
        std::function<QCoro::Task<bool>(AppState &, QString outputFile)> exportScanAuditHeadless;
        // The outbound replay job; runOutboundReplay by default.
        std::function<QCoro::Task<bool>(qint64 days, QString apiKey, QString outputFile)> replayOutbound;
    };

    static Hooks defaultHooks();

    // Creates the state (which starts nothing). The application kind passes
    // the instance lock it took at entry.
    AppDelegate(LaunchKind kind, QStringList arguments, std::unique_ptr<SingleInstance> instance = nullptr,
                Hooks hooks = defaultHooks());
    ~AppDelegate() override;

    AppState &appState() const { return *m_appState; }
    LaunchKind kind() const { return m_kind; }
    // The windows and the tray, made on first use (needs a QApplication).
    ShellWindows &windows();

    // The launch sequence; call once the application object exists. A batch
    // job ends the event loop with its exit status when done.
    void finishLaunching();

    // The clean exit: clears "app.runningMarker" and writes the defaults.
    // Runs on quit for every kind but a batch job.
    void applicationWillTerminate();

    // Shows the main window on tab; no tab keeps the current one.
    void openMainWindow(std::optional<MainTab> tab);
    // The tab a notification's link names, then the main window.
    void openMainWindowForLink(const std::optional<QString> &link);
    // A shortcut command left in the handoff folder, if any.
    void handleIntentCommand();
    // A request to open the main window, naming a tab by its raw text.
    void handleOpenMainNotification(const QVariant &tab);
    // Starts a manual scan once the current callback returns.
    void startManualScan();

private:
    void startBatchJob();
    QCoro::Task<> runBatch(BatchRunner runner);
    void becameActive();
    void handleForward(const QStringList &arguments);
    void handleLinkArguments(const QStringList &arguments);

    const LaunchKind m_kind;
    const QStringList m_arguments;
    std::unique_ptr<SingleInstance> m_instance;
    Hooks m_hooks;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ShellWindows> m_windows;
    // Whether the application's launch steps have run; later launches'
    // requests wait for them.
    bool m_launched = false;
    QList<QStringList> m_heldForwards;
};

} // namespace velmo
