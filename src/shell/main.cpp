#include "foundation/app_data_directory.h"
#include "foundation/app_version.h"
#include "foundation/keychain_store.h"
#include "shell/app_delegate.h"
#include "shell/launch_plan.h"
#include "shell/single_instance.h"
#include "shell/termination_signals.h"

#include <QApplication>
#include <QCoreApplication>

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

int run(QCoreApplication &app, AppDelegate &delegate)
{
    describeApplication();
    // A batch job ends only through its job: a signal ends it the default
    // way, never with a status that reads as success.
    std::optional<TerminationSignals> termination;
    if (delegate.kind() != LaunchKind::batch) {
        termination.emplace();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    }
    delegate.finishLaunching();
    return app.exec();
}

} // namespace

// What the process is follows from its arguments alone, before anything
// starts: the tray application, a batch job, or an idle utility or preview
// launch. A second application launch only passes its request on.
int main(int argc, char *argv[])
{
    const QStringList arguments = argumentsOf(argc, argv);
    const LaunchKind kind = launchKind(arguments);

    if (kind != LaunchKind::application) {
        QCoreApplication app(argc, argv);
        KeychainStore::startProbes();
        AppDelegate delegate(kind, arguments);
        return run(app, delegate);
    }

    if (!hasDisplay()) {
        std::fputs("velmo: the application needs a display; without one, run it under xvfb-run "
                   "(xvfb-run ./scripts/run.sh)\n",
                   stderr);
        return 1;
    }

    const QString dataFolder = appDataDirectory();
    std::unique_ptr<SingleInstance> instance = SingleInstance::claim(dataFolder);
    if (!instance) {
        QCoreApplication app(argc, argv);
        const QString line = SingleInstance::forward(dataFolder, arguments);
        std::fputs((line + u'\n').toUtf8().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    KeychainStore::startProbes();
    AppDelegate delegate(kind, arguments, std::move(instance));
    return run(app, delegate);
}
