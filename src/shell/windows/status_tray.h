#pragma once

#include "shell/shell_actions.h"
#include "shell/windows/status_icon.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace velmo {

class AppState;
class MenuBarContentView;

// The tray icon with its popover and context menu. Without a tray host (a
// bare X server, some desktops) the popover's content shows as a small window
// instead, at launch and on every activation, so Quit stays reachable.
class StatusTray : public QObject
{
    Q_OBJECT
public:
    StatusTray(AppState &state, ShellActions actions, QObject *parent = nullptr);
    ~StatusTray() override;

    // Shows the icon (or the small window), follows the state and logs the
    // diagnostic a second later.
    void install();
    // Sets the icon and the tool tip from the state.
    void updateStatusIcon();
    // A click on the icon: shows or hides the popover.
    void toggleStatusPopover();
    // The small window again, when there is no tray (on activation).
    void showFallbackWindow();
    // The "Status button @1s" line.
    QString statusButtonDiagnostic() const;

    bool hasTray() const { return m_tray != nullptr; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *contextMenu() const { return m_menu.get(); }
    MenuBarContentView *popover() const { return m_popover; }
    StatusIcon currentIcon() const { return m_current; }
    // The drawing of the current icon.
    QIcon currentImage() const { return m_currentImage; }

protected:
    // Draws the icon again when the palette changes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppState &m_state;
    ShellActions m_actions;
    StatusIconCache m_icons;
    StatusIcon m_current;
    QIcon m_currentImage;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
    // Owned; a top-level widget has no parent to delete it.
    MenuBarContentView *m_popover = nullptr;
};

} // namespace velmo
