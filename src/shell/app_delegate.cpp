#include "shell/app_delegate.h"

#include "app_state/state/app_state.h"
#include "backend/error_reporter.h"
#include "digest/velmo_plus_store.h"
#include "foundation/build/app_version.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/login_item_service.h"
#include "mac/mac_handoff.h"
#include "mac/power/sleep_watcher.h"
#include "mac/updater_manager.h"
#include "platform/defaults_store.h"
#include "scanner/finish/outbound_replay.h"
#include "shell/logging_p.h"
#include "shell/requests/open_main_center.h"
#include "shell/requests/outside_requests.h"
#include "shell/windows/shell_windows.h"
#include "shell/launch/demo_sandbox.h"
#include "shell/launch/single_instance.h"
#include "shell/requests/url_router.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr auto selfTestKey = "keychain.selftest";

bool storedTrue(const char *key)
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    return defaults.kind(QLatin1String(key)) == DefaultsStore::Kind::Boolean
        && defaults.value(QLatin1String(key)).toBool();
}

QCoro::Task<bool> replayOutbound(qint64 days, QString apiKey, QString outputFile)
{
    // Any count beyond the range reaches back further than the history does.
    const int clamped = int(std::clamp<qint64>(days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    co_return co_await runOutboundReplay(clamped, apiKey, std::nullopt, QFileInfo(outputFile).absoluteFilePath());
}

} // namespace

AppDelegate::Hooks AppDelegate::defaultHooks()
{
    Hooks hooks;
    hooks.installNotificationHandler = installNotificationTaps;
    hooks.startAppState = [](AppState &state) -> QCoro::Task<> { co_await state.start(); };
    hooks.observeOpenMain = [](AppDelegate &delegate) {
        QObject::connect(&OpenMainCenter::shared(), &OpenMainCenter::velmoOpenMain, &delegate,
                         [&delegate](const QString &tab) {
                             delegate.handleOpenMainNotification(tab.isNull() ? QVariant() : QVariant(tab));
                         });
    };
    hooks.installStatusItem = [](AppDelegate &delegate) { delegate.windows().installStatusItem(); };
    hooks.handleIntentCommand = [](AppDelegate &delegate) { delegate.handleIntentCommand(); };
    hooks.openWelcomeWindow = [](AppDelegate &delegate) { delegate.windows().openWelcomeWindow(); };
    hooks.raiseWindow = [](AppDelegate &delegate) { delegate.windows().raiseWindow(); };
    hooks.showMainWindow = [](AppDelegate &delegate) {
        if (delegate.appState().hasOnboardedMac())
            delegate.windows().openMainWindow(ShellWindows::keepTab);
        else
            delegate.windows().raiseWindow();
    };
    hooks.handleURL = [](AppDelegate &delegate, const QString &link) { UrlRouter(linkTargets(delegate)).handle(link); };
    hooks.scanNow = [](AppState &state) { return state.scanNow(true); };
    hooks.logStartupDiagnostics = [](AppState &state) -> QCoro::Task<> {
        state.logStartupDiagnostics();
        co_return;
    };
    hooks.exportScanAuditHeadless = [](AppState &state, QString path) {
        return state.exportScanAuditHeadless(std::move(path));
    };
    hooks.replayOutbound = replayOutbound;
    return hooks;
}

AppDelegate::AppDelegate(LaunchKind kind, QStringList arguments, std::unique_ptr<SingleInstance> instance,
                         Hooks hooks)
    : m_kind(kind)
    , m_arguments(std::move(arguments))
    , m_instance(std::move(instance))
    , m_hooks(std::move(hooks))
    , m_appState(std::make_unique<AppState>())
{
    // The entry listens before the launch steps run; requests that arrive
    // meanwhile wait for them.
    if (m_instance)
        connect(m_instance.get(), &SingleInstance::forwarded, this, &AppDelegate::handleForward);
}

AppDelegate::~AppDelegate()
{
    // The state's auth-event listener ends from a call queued on the
    // application once its feed is gone; deliver that call so no waiting task
    // outlives the program. Calls queued on this object are not delivered.
    // The windows read the state, so they go first.
    m_windows.reset();
    m_appState.reset();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

ShellWindows &AppDelegate::windows()
{
    if (!m_windows)
        m_windows = std::make_unique<ShellWindows>(*m_appState, ShellActions::forState(*m_appState));
    return *m_windows;
}

void AppDelegate::finishLaunching()
{
    debugLog(u"applicationDidFinishLaunching \u2014 UI is up"_s);
    EventKitService::shared().logAuthorization();
    if (storedTrue(selfTestKey))
        KeychainStore::runSelfTest();
    debugLog(u"Running "_s + buildIdentityText());
    seedVelmoPlusModules();
    // Reports an unclean exit of the last run and sets the marker for this one.
    ErrorReporter::shared().start(&m_appState->supabase());
    m_hooks.installNotificationHandler(*this);
    SleepWatcher::start();

    if (m_kind == LaunchKind::batch) {
        // After the launch callback, so the job can end the event loop.
        QTimer::singleShot(0, this, [this] { startBatchJob(); });
        return;
    }
    if (const std::optional<QString> line = launchPlanLine(m_kind)) {
        debugLog(*line);
        return;
    }

    // The application: this process won the instance lock at entry, so it
    // serves the launches that come after it.
    if (m_instance)
        m_instance->listen();
    // Trying the demonstration turns on nothing that outlives it.
    if (!DemoSandbox::offered())
        LoginItemService::registerOnFirstRun();
    UpdaterManager::shared();
    QTimer::singleShot(0, this, [this] { m_hooks.startAppState(*m_appState); });
    m_hooks.observeOpenMain(*this);
    m_hooks.installStatusItem(*this);
    MacHandoff::watchCommands([self = QPointer<AppDelegate>(this)] {
        if (self)
            QTimer::singleShot(0, self, [self] { self->m_hooks.handleIntentCommand(*self); });
    });
    QTimer::singleShot(0, this, [this] { m_hooks.handleIntentCommand(*this); });
    // The state restores the session only once it starts; the flag stored
    // for the signed-in user already says whether the welcome is due.
    if (!m_appState->hasOnboardedMac())
        m_appState->refreshOnboardedFlag();
    if (!m_appState->hasOnboardedMac())
        m_hooks.openWelcomeWindow(*this);
    // Links this launch was opened with, once everything above is up, then
    // the requests of launches that came meanwhile.
    handleLinkArguments(m_arguments);
    m_launched = true;
    for (const QStringList &arguments : std::exchange(m_heldForwards, {}))
        handleForward(arguments);

    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                becameActive();
        });
    }
}

void AppDelegate::applicationWillTerminate()
{
    ErrorReporter::shared();
    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(QLatin1String(ErrorReporter::runningMarkerKey), false);
    defaults.synchronize();
}

void AppDelegate::startBatchJob()
{
    BatchRunner::Jobs jobs;
    jobs.isOtherInstanceRunning = [] { return isOtherInstanceRunning(); };
    jobs.logStartupDiagnostics = [this] { return m_hooks.logStartupDiagnostics(*m_appState); };
    jobs.replayOutbound = m_hooks.replayOutbound;
    jobs.exportScanAudit = [this](QString outputFile) {
        return m_hooks.exportScanAuditHeadless(*m_appState, std::move(outputFile));
    };
    runBatch(BatchRunner(std::move(jobs)));
}

QCoro::Task<> AppDelegate::runBatch(BatchRunner runner)
{
    // An exception would otherwise vanish with the task and leave the
    // process running with its pid file.
    BatchOutcome outcome{BatchRunner::failed, u"batch: FAILED"_s};
    try {
        outcome = co_await runner.run(m_arguments);
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "the batch job stopped:" << error.what();
    } catch (...) {
        qCWarning(lcShell) << "the batch job stopped on an unknown error";
    }
    BatchRunner::finish(outcome);
    QCoreApplication::exit(outcome.status);
}

void AppDelegate::becameActive()
{
    m_hooks.handleIntentCommand(*this);
}

void AppDelegate::handleForward(const QStringList &arguments)
{
    if (!m_launched) {
        m_heldForwards.append(arguments);
        return;
    }
    // A launch with nothing to hand over asks for Velmo itself: the main
    // window, or the welcome while onboarding is due.
    const bool bringsLinks = std::any_of(arguments.cbegin() + std::min<qsizetype>(1, arguments.size()),
                                         arguments.cend(),
                                         [](const QString &argument) { return argument.startsWith(u"velmo:"); });
    if (bringsLinks)
        m_hooks.raiseWindow(*this);
    else
        m_hooks.showMainWindow(*this);
    becameActive();
    handleLinkArguments(arguments);
    // Never the links themselves: sign-in links carry tokens.
    qCInfo(lcShell) << "handled a later launch's request";
}

void AppDelegate::handleLinkArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(u"velmo:"))
            m_hooks.handleURL(*this, argument);
    }
}

void AppDelegate::startManualScan()
{
    QTimer::singleShot(0, this, [this] { m_hooks.scanNow(*m_appState); });
}

} // namespace velmo
