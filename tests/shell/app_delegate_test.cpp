#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "platform/autostart_entry.h"
#include "platform/defaults_store.h"
#include "platform/instance_channel.h"
#include "shell/app_delegate.h"
#include "shell/launch/single_instance.h"

#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Hooks that note each call in steps.
AppDelegate::Hooks recordingHooks(QStringList &steps)
{
    AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
    auto note = [&steps](QString name) { return [&steps, name](AppDelegate &) { steps.append(name); }; };
    hooks.installNotificationHandler = note(u"notifications"_s);
    hooks.observeOpenMain = note(u"open main"_s);
    hooks.installStatusItem = note(u"status item"_s);
    hooks.handleIntentCommand = note(u"intent"_s);
    hooks.openWelcomeWindow = note(u"welcome"_s);
    hooks.raiseWindow = note(u"raise"_s);
    hooks.showMainWindow = note(u"main window"_s);
    hooks.handleURL = [&steps](AppDelegate &, const QString &link) { steps.append(u"url "_s + link); };
    hooks.startAppState = [&steps](AppState &) -> QCoro::Task<> {
        steps.append(u"start"_s);
        co_return;
    };
    return hooks;
}

} // namespace

class AppDelegateTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void tearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

private slots:
    // The tray item and, for a new user, the welcome window exist before the
    // state starts; a command left before this launch is picked up; each
    // later launch raises the window, looks for a command and passes on its
    // links.
    void applicationSteps()
    {
        QTemporaryDir dataFolder;
        QStringList steps;
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s}, SingleInstance::claim(dataFolder.path()).instance,
                             recordingHooks(steps));
        delegate.finishLaunching();
        QCOMPARE(steps, (QStringList{u"notifications"_s, u"open main"_s, u"status item"_s, u"welcome"_s}));
        QTRY_COMPARE(steps.mid(4), (QStringList{u"start"_s, u"intent"_s}));

        const QStringList log = debugLogLines();
        QVERIFY(log.filter(u"applicationDidFinishLaunching"_s).size() == 1);
        QVERIFY(log.filter(u"LaunchPlan"_s).isEmpty());

        steps.clear();
        QVERIFY(InstanceChannel::send(*InstanceChannel::serverName(dataFolder.path()),
                                      SingleInstance::encodeRequest({u"velmo"_s, u"--verbose"_s, u"velmo:scan"_s,
                                                                     u"https://example.com"_s}),
                                      5000));
        QTRY_COMPARE(steps, (QStringList{u"raise"_s, u"intent"_s, u"url velmo:scan"_s}));

        // A launch that hands over no link brings the main window forward.
        steps.clear();
        QVERIFY(InstanceChannel::send(*InstanceChannel::serverName(dataFolder.path()),
                                      SingleInstance::encodeRequest({u"velmo"_s, u"--verbose"_s}), 5000));
        QTRY_COMPARE(steps, (QStringList{u"main window"_s, u"intent"_s}));
    }

    // Trying the demonstration without a backend turns on no launch at
    // login; the first real launch after it still does.
    void theDemonstrationAddsNoAutostartEntry()
    {
        QFile::remove(AutostartEntry::filePath());
        qputenv("VELMO_DEMO", "1");
        {
            QTemporaryDir dataFolder;
            QStringList steps;
            AppDelegate delegate(LaunchKind::application, {u"velmo"_s},
                                 SingleInstance::claim(dataFolder.path()).instance, recordingHooks(steps));
            delegate.finishLaunching();
        }
        qunsetenv("VELMO_DEMO");
        QVERIFY(!QFile::exists(AutostartEntry::filePath()));

        QTemporaryDir dataFolder;
        QStringList steps;
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s}, SingleInstance::claim(dataFolder.path()).instance,
                             recordingHooks(steps));
        delegate.finishLaunching();
        QVERIFY(QFile::exists(AutostartEntry::filePath()));
    }

    // The entry listens before the launch steps: a request that comes first
    // waits for them, then is handled like any later one.
    void requestBeforeTheLaunchStepsWaitsForThem()
    {
        QTemporaryDir dataFolder;
        QStringList steps;
        std::unique_ptr<SingleInstance> instance = SingleInstance::claim(dataFolder.path()).instance;
        QVERIFY(instance);
        instance->listen();
        QSignalSpy heard(instance.get(), &SingleInstance::forwarded);
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s}, std::move(instance), recordingHooks(steps));
        QVERIFY(InstanceChannel::send(*InstanceChannel::serverName(dataFolder.path()),
                                      SingleInstance::encodeRequest({u"velmo"_s, u"velmo:scan"_s}), 5000));
        QTRY_COMPARE(heard.size(), 1);
        QVERIFY(steps.isEmpty());

        delegate.finishLaunching();
        QCOMPARE(steps, (QStringList{u"notifications"_s, u"open main"_s, u"status item"_s, u"welcome"_s, u"raise"_s,
                                     u"intent"_s, u"url velmo:scan"_s}));
    }

    // An onboarded user gets no welcome window.
    void onboardedUserGetsNoWelcome()
    {
        QTemporaryDir dataFolder;
        QStringList steps;
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s}, SingleInstance::claim(dataFolder.path()).instance,
                             recordingHooks(steps));
        delegate.appState().setHasOnboardedMac(true);
        delegate.finishLaunching();
        QVERIFY(!steps.contains(u"welcome"_s));
    }

    // Utility and preview launches stop after the plan line: no application
    // step runs. The keychain self-test runs only when asked for.
    void idleLaunchesStopAtThePlan()
    {
        for (const LaunchKind kind : {LaunchKind::cliUtility, LaunchKind::previewHarness}) {
            const bool selfTest = kind == LaunchKind::previewHarness;
            if (selfTest)
                DefaultsStore::standard().setValue(u"keychain.selftest"_s, true);
            QStringList steps;
            AppDelegate delegate(kind, {u"velmo"_s}, nullptr, recordingHooks(steps));
            delegate.finishLaunching();
            QTest::qWait(0);
            QCOMPARE(steps, QStringList{u"notifications"_s});
            const QStringList log = debugLogLines();
            QCOMPARE(log.filter(u"LaunchPlan: not the app"_s).size(), 1);
            QCOMPARE(log.filter(u"keychain self-test"_s).isEmpty(), !selfTest);
            DefaultsStore::standard().clear();
        }
    }

private:
    QTemporaryDir m_runtime;
};

VELMO_TEST_CLASS(AppDelegateTest)
#include "app_delegate_test.moc"
