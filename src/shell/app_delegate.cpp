#include "shell/app_delegate.h"

#include "app_state/app_state.h"
#include "backend/error_reporter.h"
#include "digest/velmo_plus_store.h"
#include "foundation/app_version.h"
#include "foundation/debug_log.h"
#include "foundation/keychain_store.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/login_item_service.h"
#include "mac/mac_handoff.h"
#include "mac/power/sleep_watcher.h"
#include "mac/updater_manager.h"
#include "platform/defaults_store.h"
#include "scanner/outbound_replay.h"
#include "shell/logging_p.h"
#include "shell/single_instance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <limits>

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
    hooks.installNotificationHandler = [](AppDelegate &) {};
    hooks.startAppState = [](AppState &) -> QCoro::Task<> { co_return; };
    hooks.observeOpenMain = [](AppDelegate &) {};
    hooks.installStatusItem = [](AppDelegate &) {};
    hooks.handleIntentCommand = [](AppDelegate &) {};
    hooks.openWelcomeWindow = [](AppDelegate &) {};
    hooks.raiseWindow = [](AppDelegate &) {};
    hooks.handleURL = [](AppDelegate &, const QUrl &url) {
        qCInfo(lcShell) << "link from a later launch:" << url.toString();
    };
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
}

AppDelegate::~AppDelegate() = default;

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
    if (m_instance) {
        connect(m_instance.get(), &SingleInstance::forwarded, this, &AppDelegate::handleForward);
        m_instance->listen();
    }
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
    if (!m_appState->hasOnboardedMac())
        m_hooks.openWelcomeWindow(*this);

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
    const BatchOutcome outcome = co_await runner.run(m_arguments);
    BatchRunner::finish(outcome);
    QCoreApplication::exit(outcome.status);
}

void AppDelegate::becameActive()
{
    m_hooks.handleIntentCommand(*this);
}

void AppDelegate::handleForward(const QStringList &arguments)
{
    m_hooks.raiseWindow(*this);
    becameActive();
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(u"velmo:"))
            m_hooks.handleURL(*this, QUrl(argument));
    }
}

} // namespace velmo
