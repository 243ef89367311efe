#pragma once

#include "shell/shell_actions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <QWidget>

namespace velmo {

class AppState;
class StatusTray;

// The delegate's windows and tray: the main window, the welcome window and
// the tray icon with its popover.
class ShellWindows : public QObject
{
    Q_OBJECT
public:
    // Without an open window the program lives only in the tray.
    enum class ActivationPolicy { accessory, regular };
    // openMainWindow's argument that keeps the selected tab.
    static constexpr int keepTab = 5;
    static constexpr auto frameKey = "VelmoMain";

    ShellWindows(AppState &state, ShellActions actions, QObject *parent = nullptr);
    ~ShellWindows() override;

    // Selects the tab (0..4; keepTab keeps it), refreshes and fronts the
    // main window, creating it on first use.
    void openMainWindow(int tab);
    void openWelcomeWindow();
    // Fronts the settings window, creating it on first use; the main window
    // opens it with Ctrl+,.
    void openSettingsWindow();
    // The end of onboarding: the welcome window goes, the main window opens
    // on the tab the state holds.
    void finishOnboarding();
    void installStatusItem();
    // A later launch asked to be seen.
    void raiseWindow();

    ActivationPolicy activationPolicy() const { return m_policy; }
    QWidget *mainWindow() const { return m_mainWindow; }
    QWidget *welcomeWindow() const { return m_welcomeWindow; }
    QWidget *settingsWindow() const { return m_settingsWindow; }
    StatusTray *tray() const { return m_tray; }

    // The line the welcome window shows while no backend is configured, and
    // in its place when the offline demonstration is offered (VELMO_DEMO=1).
    static QString noBackendLine();
    static QString demoModeLine();

private:
    void mainWindowDidClose();
    QCoro::Task<> refresh();
    void front(QWidget *window);

    AppState &m_state;
    ShellActions m_actions;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_welcomeWindow;
    QPointer<QWidget> m_settingsWindow;
    StatusTray *m_tray = nullptr;
};

} // namespace velmo
