/*
 * Creates and fronts the program's top-level windows on demand and keeps the activation policy in
 * step. Fronting any window makes the policy regular, and closing the main window returns it to
 * accessory unless the welcome window is open. The windows have no parent: QPointer members notice
 * when one is deleted, and ShellWindow's one-shot close callback saves the main frame and
 * schedules deletion. Each time the main window opens, it refreshes the state through the shell
 * actions. The tray is installed at most once.
 */
#include "shell/windows/shell_windows.h"

#include "app_state/state/app_state.h"
#include "backend/offline/offline_demo.h"
#include "backend/supabase_service.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/text_size/font_scale_root.h"
#include "screens/settings/settings_view.h"
#include "shell/logging_p.h"
#include "shell/windows/main_window_screens.h"
#include "shell/windows/main_window_view.h"
#include "shell/windows/status_tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A top-level window that reports its closing, once.
class ShellWindow : public QWidget
{
public:
    std::function<void(ShellWindow &)> onClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        // The handler is taken out before it runs, so a second close, or a handler that deletes
        // the window, never calls it again.
        if (event->isAccepted() && onClose)
            std::exchange(onClose, nullptr)(*this);
    }
};

// A saved frame counts only when it lies on a screen that exists now.
bool restoreFrame(QWidget &window, const QByteArray &saved)
{
    // An empty record and data that restoreGeometry rejects both mean the caller places the window
    // itself.
    if (saved.isEmpty() || !window.restoreGeometry(saved))
        return false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // A frame left on a screen that has since been unplugged meets no available area, so it is
        // rejected.
        if (screen->availableGeometry().intersects(window.frameGeometry()))
            return true;
    }
    return false;
}

void centre(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace

ShellWindows::ShellWindows(AppState &state, ShellActions actions, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    // Closing the last window leaves the program running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
}

ShellWindows::~ShellWindows()
{
    // The windows have no parent, so they are deleted here. A window already gone reads as null,
    // and deleting null does nothing.
    delete m_mainWindow.data();
    delete m_welcomeWindow.data();
    delete m_settingsWindow.data();
}

QString ShellWindows::noBackendLine()
{
    return u"No backend is configured, so you can't sign in yet \u2014 set VELMO_BACKEND_URL (see the README)."_s;
}

QString ShellWindows::demoModeLine()
{
    return u"Demo mode \u2014 sign in as "_s + demoEmail() + u" with any password. Nothing leaves this computer."_s;
}

void ShellWindows::openMainWindow(int tab)
{
    // Only 0..keepTab-1 selects a tab: 2 selects MainTab(2), while keepTab (5) or -1 leaves the
    // state's tab as it is.
    if (tab >= 0 && tab < keepTab)
        m_state.setSelectedMainTab(MainTab(tab));
    // Not awaited: the window is fronted while the loads may still be running.
    refresh();
    if (!m_mainWindow) {
        auto *window = new ShellWindow;
        window->setWindowTitle(u"Velmo"_s);
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        // Only the main window's content follows the text-size setting.
        column->addWidget(new FontScaleRoot(new MainWindowView(m_state, m_actions), window));
        window->resize(760, 580);
        const QByteArray saved = DefaultsStore::standard().value(QLatin1String(frameKey)).toByteArray();
        if (!restoreFrame(*window, saved)) {
            // A restore rejected by the screen check has already applied the saved size and place,
            // so the default size is set again before centring.
            window->resize(760, 580);
            centre(*window);
        }
        // The frame is saved even if ShellWindows is gone; the guard keeps the call off a
        // destroyed object.
        window->onClose = [self = QPointer<ShellWindows>(this)](ShellWindow &closed) {
            DefaultsStore::standard().setValue(QLatin1String(frameKey), closed.saveGeometry());
            closed.deleteLater();
            if (self)
                self->mainWindowDidClose();
        };
        // Spelled out: the platform's own preferences key exists only on the Mac.
        auto *settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), window);
        connect(settings, &QShortcut::activated, this, &ShellWindows::openSettingsWindow);
        // Quits from here as from the tray panel, after this key press ends.
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        m_mainWindow = window;
    }
    front(m_mainWindow);
}

void ShellWindows::openSettingsWindow()
{
    if (!m_settingsWindow) {
        auto *window = new ShellWindow;
        window->setObjectName(u"settingsWindow"_s);
        window->setWindowTitle(u"Velmo Settings"_s);
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new SettingsView(m_state, window));
        window->resize(SettingsView::formWidth, SettingsView::formHeight);
        centre(*window);
        // Only deletion: the QPointer then reads null, and the next open builds a fresh window.
        window->onClose = [](ShellWindow &closed) { closed.deleteLater(); };
        m_settingsWindow = window;
    }
    front(m_settingsWindow);
}

void ShellWindows::mainWindowDidClose()
{
    // Cleared at once, because deleteLater has not run yet and the QPointer still points at the
    // closing window.
    m_mainWindow = nullptr;
    if (m_welcomeWindow)
        return;
    m_policy = ActivationPolicy::accessory;
}

QCoro::Task<> ShellWindows::refresh()
{
    QPointer<ShellWindows> self(this);
    // The actions are copied before the first wait, and self is checked after every wait, so no
    // step runs once this object is destroyed. The widget snapshot is saved only after all six
    // steps complete.
    const ShellActions actions = m_actions;
    for (auto step : {actions.loadPendingItems, actions.loadLatestDigest, actions.refreshPendingCount,
                      actions.loadOwnTasksAndEvents, actions.refreshAppleItems, actions.refreshHomeWeather}) {
        co_await step();
        if (!self)
            co_return;
    }
    actions.saveWidgetSnapshot();
}

void ShellWindows::front(QWidget *window)
{
    m_policy = ActivationPolicy::regular;
    window->show();
    window->raise();
    window->activateWindow();
}

void ShellWindows::openWelcomeWindow()
{
    auto *window = new ShellWindow;
    window->setWindowTitle(u"Welcome to Velmo"_s);
    auto *column = new QVBoxLayout(window);
    // The flow keeps its own insets.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (backendUrl().isEmpty()) {
        // With VELMO_DEMO=1 the demonstration account signs in offline.
        const bool demo = OfflineDemo::offered(m_state.supabase().configuration());
        const QString text = demo ? demoModeLine() : noBackendLine();
        // Static, so the line is logged once per process however often the welcome window opens.
        static bool logged = false;
        if (!std::exchange(logged, true))
            debugLog(text);
        auto *line = new QLabel(text, window);
        line->setObjectName(demo ? u"demoMode"_s : u"noBackend"_s);
        line->setWordWrap(true);
        line->setContentsMargins(28, 12, 28, 0);
        applyColorTone(line, SystemColor::Orange);
        column->addWidget(line);
    }
    auto onDone = [self = QPointer<ShellWindows>(this)] {
        if (self)
            self->finishOnboarding();
    };
    column->addWidget(makeOnboardingScreen(m_state, onDone, window), 1);
    // Never smaller than its content, however large the text size.
    window->resize(window->sizeHint().expandedTo(QSize(540, 420)));
    centre(*window);
    // A welcome window that is already open is replaced; the new one exists before the old one is
    // deleted.
    delete m_welcomeWindow.data();
    m_welcomeWindow = window;
    front(window);
}

void ShellWindows::finishOnboarding()
{
    if (m_welcomeWindow) {
        // The welcome window has no close handler, so closing it saves no frame. keepTab then
        // opens the main window on the state's tab.
        m_welcomeWindow->close();
        m_welcomeWindow->deleteLater();
    }
    m_welcomeWindow = nullptr;
    openMainWindow(keepTab);
}

void ShellWindows::installStatusItem()
{
    if (m_tray)
        return;
    m_tray = new StatusTray(m_state, m_actions, this);
    m_tray->install();
}

void ShellWindows::raiseWindow()
{
    // The main window comes first, then the welcome window. Failing both, the tray's fallback
    // window is used, which shows only when no tray host exists.
    if (m_mainWindow)
        front(m_mainWindow);
    else if (m_welcomeWindow)
        front(m_welcomeWindow);
    else if (m_tray)
        m_tray->showFallbackWindow();
}

} // namespace velmo
