/*
 * Builds the tray's context menu and popover, then keeps the icon in step with scanning, the
 * pending count, away mode and the palette. With a tray host, the popover is a frameless popup
 * placed under the icon on each click. Without one, it is an ordinary window shown at install and
 * on later activations. Menu commands go out through OpenMainCenter posts or through the shell
 * actions.
 */
#include "shell/windows/status_tray.h"

#include "app_state/state/app_state.h"
#include "away/away_state_store.h"
#include "foundation/debug_log.h"
#include "screens/common/style/symbols.h"
#include "shell/windows/menu_bar_content_view.h"
#include "shell/requests/open_main_center.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velmo {

StatusTray::StatusTray(AppState &state, ShellActions actions, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
}

StatusTray::~StatusTray()
{
    delete m_popover;
}

void StatusTray::install()
{
    // The menu has no parent and is held by the unique pointer, because the tray icon only borrows
    // its context menu.
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(symbolIcon(u"macwindow"), u"Open Velmo"_s, this, [] { OpenMainCenter::shared().post(); });
    m_menu->addAction(symbolIcon(u"arrow.clockwise"), u"Scan now"_s, this, [this] {
        // Ignored while a scan is running.
        if (!m_state.isScanning())
            m_actions.scanNow();
    });
    m_menu->addAction(symbolIcon(u"gearshape"), u"Settings"_s, this,
                      [] { OpenMainCenter::shared().post(u"settings"_s); });
    // The entry exists only when the shell actions supply an update check.
    if (m_actions.checkForUpdates)
        m_menu->addAction(symbolIcon(u"arrow.triangle.2.circlepath"), u"Check for Updates\u2026"_s, this,
                          [this] { m_actions.checkForUpdates(); });
    m_menu->addSeparator();
    m_menu->addAction(symbolIcon(u"power"), u"Quit Velmo"_s, QKeySequence::Quit, qApp, &QCoreApplication::quit);

    m_popover = new MenuBarContentView(m_state, m_actions);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // As a popup, it closes when the user clicks elsewhere.
        m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as the context click, are left to the menu.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                toggleStatusPopover();
        });
    } else {
        m_popover->setWindowFlags(Qt::Window);
        m_popover->setWindowTitle(u"Velmo"_s);
    }

    // Drawn before the tray shows, so the tray never appears without an icon.
    updateStatusIcon();
    // A new palette (a switch between light and dark) reaches the
    // application object; the tray icon is no widget to hear it.
    qApp->installEventFilter(this);
    connect(&m_state, &AppState::isScanningChanged, this, &StatusTray::updateStatusIcon);
    connect(&m_state, &AppState::pendingCountChanged, this, &StatusTray::updateStatusIcon);
    connect(&AwayStateStore::shared(), &AwayStateStore::isOnChanged, this, &StatusTray::updateStatusIcon);
    if (m_tray)
        m_tray->show();
    else
        showFallbackWindow();
    debugLog(u"Status item installed (QSystemTrayIcon)."_s);
    // Bound to this object, so the delayed log is dropped if the tray is destroyed first.
    QTimer::singleShot(1000, this, [this] { debugLog(statusButtonDiagnostic()); });
}

void StatusTray::updateStatusIcon()
{
    m_current = statusIconFor(m_state.isScanning(), AwayStateStore::shared().isOn(), m_state.pendingCount());
    const QIcon icon = m_icons.icon(m_current);
    m_currentImage = icon;
    if (m_tray) {
        m_tray->setIcon(icon);
        // Appending the title means three pending items give the name followed by " 3".
        m_tray->setToolTip(u"Velmo"_s + m_current.title);
    }
    if (m_popover)
        m_popover->setWindowIcon(icon);
}

bool StatusTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        // Both tables are cleared, because the symbols were tinted with the old palette's text
        // colour.
        m_icons.clear();
        updateStatusIcon();
    }
    // The event still passes on to the application.
    return QObject::eventFilter(watched, event);
}

void StatusTray::toggleStatusPopover()
{
    if (!m_popover)
        return;
    if (!m_tray) {
        showFallbackWindow();
        return;
    }
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // Sizes the popover first, so the clamping below uses its current width and height.
    m_popover->adjustSize();
    // Below the icon where the tray tells its place, else at the pointer;
    // kept on the screen either way.
    const QRect icon = m_tray->geometry();
    QPoint at = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    // With no screen at that point, the popover goes there unclamped.
    if (const QScreen *screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // std::max keeps the upper bound at or above the lower one, as std::clamp requires, even
        // when the popover is wider than the screen. Example: with the area's right edge at 1919
        // and a width of 260, an icon at x 1800 is moved back to 1659.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popover->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - m_popover->height())));
    }
    m_popover->move(at);
    m_popover->show();
    m_popover->activateWindow();
}

void StatusTray::showFallbackWindow()
{
    if (!m_popover || m_tray)
        return;
    m_popover->adjustSize();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

QString StatusTray::statusButtonDiagnostic() const
{
    // NIL marks the fallback-window case, where no tray icon exists.
    if (!m_tray)
        return u"Status button @1s: NIL"_s;
    const bool visible = m_tray->isVisible();
    const QRect frame = m_tray->geometry();
    return u"Status button @1s: window=true visible=%1 frame={{%2, %3}, {%4, %5}} image=%6"_s
        .arg(visible ? u"true"_s : u"false"_s)
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(m_tray->icon().isNull() ? u"false"_s : u"true"_s);
}

} // namespace velmo
