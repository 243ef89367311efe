#include "foundation/settings/app_data_directory.h"
#include "foundation/build/app_version.h"
#include "foundation/keychain/keychain_store.h"
#include "screens/common/style/velmo_style.h"
#include "shell/app_delegate.h"
#include "shell/requests/intent_verbs.h"
#include "shell/launch/demo_sandbox.h"
#include "shell/launch/launch_plan.h"
#include "shell/launch/single_instance.h"
#include "shell/launch/termination_signals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <optional>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void describeApplication()
{
    QCoreApplication::setApplicationName(u"Velmo"_s);
    QCoreApplication::setApplicationVersion(appVersionString());
}

int run(QCoreApplication &app, AppDelegate &delegate, std::optional<TerminationSignals> &termination)
{
    describeApplication();
    // A batch job ends only through its job: a signal ends it the default
    // way, never with a status that reads as success.
    if (delegate.kind() != LaunchKind::batch) {
        if (!termination)
            termination.emplace();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    }
    delegate.finishLaunching();
    return app.exec();
}

// A shortcut verb runs before everything else and takes no instance lock.
int runIntentVerb(int argc, char *argv[], const QStringList &arguments)
{
    QCoreApplication app(argc, argv);
    describeApplication();
    const IntentVerbs::Outcome outcome = IntentVerbs::run(arguments, [] {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    });
    std::fputs(outcome.out.toUtf8().constData(), stdout);
    std::fputs(outcome.err.toUtf8().constData(), stderr);
    return outcome.status;
}

} // namespace

// What the process is follows from its arguments alone, before anything
// starts: the tray application, a batch job, or an idle utility or preview
// launch. A second application launch only passes its request on.
int main(int argc, char *argv[])
{
    // Before anything opens a settings file, the keyring or the data folder:
    // the demonstration keeps to its own, whatever this process turns out to
    // be.
    if (!DemoSandbox::keepFilesApart()) {
        std::fputs("velmo: the demonstration's own settings folder or keyring could not be chosen\n", stderr);
        return 1;
    }
    const QStringList arguments = argumentsOf(argc, argv);
    if (IntentVerbs::isIntentInvocation(arguments))
        return runIntentVerb(argc, argv, arguments);
    const LaunchKind kind = launchKind(arguments);

    if (kind != LaunchKind::application) {
        QCoreApplication app(argc, argv);
        KeychainStore::startProbes();
        AppDelegate delegate(kind, arguments);
        std::optional<TerminationSignals> termination;
        return run(app, delegate, termination);
    }

    const QString dataFolder = appDataDirectory();
    SingleInstance::Claim claim = SingleInstance::claim(dataFolder);
    if (!claim.failure.isEmpty()) {
        std::fputs((claim.failure + u'\n').toUtf8().constData(), stderr);
        return 1;
    }
    // Handing a link over needs no display: the running one shows it.
    if (!claim.instance) {
        QCoreApplication app(argc, argv);
        const Result<QString, QString> forwarded = SingleInstance::forward(dataFolder, arguments);
        if (!forwarded) {
            std::fputs((u"velmo: "_s + forwarded.error() + u'\n').toUtf8().constData(), stderr);
            return 1;
        }
        std::fputs((*forwarded + u'\n').toUtf8().constData(), stdout);
        return 0;
    }

    if (!hasDisplay()) {
        std::fputs("velmo: the application needs a display; without one, run it under xvfb-run "
                   "(xvfb-run ./scripts/run.sh)\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    // Caught before anyone can see this launch answering, so a stop sent as
    // soon as it does still ends it cleanly.
    std::optional<TerminationSignals> termination(std::in_place);
    // A later launch may already be trying to hand over its request.
    claim.instance->listen();
    QApplication::setQuitOnLastWindowClosed(false);
    // The shared look, before any window or tray panel exists.
    VelmoStyle::install(&app);
    KeychainStore::startProbes();
    // Outlives the delegate: the demonstration's calendars go after it.
    const DemoSandbox sandbox;
    AppDelegate delegate(kind, arguments, std::move(claim.instance));
    return run(app, delegate, termination);
}
