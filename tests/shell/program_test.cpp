#include "foundation/build/app_version.h"
#include "platform/instance_channel.h"
#include "shell/launch/batch_runner.h"
#include "shell/launch/single_instance.h"

#include "test_case.h"
#include "velmo_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int startTimeMs = 30000;
constexpr uint nobody = 65534;

QString forwarderLine(qint64 pid)
{
    return u"Another Velmo instance (pid %1) already running \u2014 quitting this one."_s.arg(pid);
}

qsizetype indexOfLine(const QStringList &log, const QString &text)
{
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).endsWith(u"] "_s + text))
            return i;
    }
    return -1;
}

qsizetype countOfLine(const QStringList &log, const QString &text)
{
    return std::count_if(log.cbegin(), log.cend(), [&text](const QString &line) { return line.endsWith(u"] "_s + text); });
}

} // namespace

// The built program, launched the ways a user and the desktop launch it.
class ProgramTest : public TestCase
{
    Q_OBJECT

private slots:
    void batchFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("audit without a path") << QStringList{u"--export-audit"_s} << QString() << 64
                                              << u"batch: --export-audit needs an output path"_s;
        QTest::newRow("audit without a Messages database")
            << QStringList{u"--export-audit"_s, u"audit.xlsx"_s} << QString() << 1
            << u"audit-export: no Messages access (make ~/Library/Messages/chat.db and its folders readable by your "
               "user)\naudit-export: FAILED"_s;
        QTest::newRow("replay without a path") << QStringList{u"--replay-outbound"_s, u"7"_s} << u"sk-secret"_s << 64
                                               << u"batch: --replay-outbound needs <days> <out.json>"_s;
        QTest::newRow("replay without a key") << QStringList{u"--replay-outbound"_s, u"7"_s, u"r.json"_s} << QString()
                                              << 64
                                              << u"batch: --replay-outbound needs ANTHROPIC_API_KEY in the environment"_s;
        QTest::newRow("replay without a Messages database")
            << QStringList{u"--replay-outbound"_s, u"7"_s, u"r.json"_s} << u"sk-secret"_s << 1
            << u"replay-outbound: FAILED"_s;
    }

    // Each ends with its line and status, leaves no pid file, and keeps the
    // marker set, so the next launch reports the batch run as unclean.
    void batchFromTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, apiKey);
        QFETCH(int, status);
        QFETCH(QString, line);

        VelmoProgram velmo;
        if (!apiKey.isEmpty())
            velmo.environment().insert(u"ANTHROPIC_API_KEY"_s, apiKey);
        const VelmoProgram::Finished finished = velmo.run(arguments);
        QCOMPARE(finished.out, line + u'\n');
        QCOMPARE(finished.status, status);
        QVERIFY(!finished.err.contains(u"sk-secret"_s));
        QVERIFY(!velmo.debugLog().join(u'\n').contains(u"sk-secret"_s));
        QVERIFY(!velmo.pidFileExists());
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(true));
        QCOMPARE(indexOfLine(velmo.debugLog(), u"LaunchPlan"_s), -1);
    }

    void applicationNeedsADisplay()
    {
        VelmoProgram velmo;
        for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
            velmo.environment().remove(name);
        const VelmoProgram::Finished finished = velmo.run({});
        QCOMPARE(finished.status, 1);
        QVERIFY(finished.err.contains(u"xvfb-run"_s));
        QVERIFY(velmo.defaults().isEmpty());
    }

    // A second launch runs no launch step: it hands its link to the running
    // application and quits, so no false unclean exit is reported and the
    // running one's marker stays set until it quits itself. The link opens
    // its tab in the running one.
    void secondLaunchHandsOver()
    {
        VelmoProgram velmo;
        QProcess *first = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        // Both processes write the one stored log; the first one's delayed
        // tray line must land before the second one's line is looked for.
        QTRY_VERIFY_WITH_TIMEOUT(!velmo.debugLog().filter(u"Status button @1s"_s).isEmpty(), startTimeMs);

        const VelmoProgram::Finished second = velmo.run({u"velmo://review"_s});
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out, forwarderLine(first->processId()) + u'\n');
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += first->readAllStandardError()).contains("handled a later launch's request"),
                                 startTimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(indexOfLine(velmo.debugLog(), forwarderLine(first->processId())) >= 0, startTimeMs);

        const QStringList log = velmo.debugLog();
        QCOMPARE(log.filter(u"applicationDidFinishLaunching"_s).size(), 1);
        QVERIFY(!velmo.errorQueue().contains(u"unclean_exit"_s));
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(true));

        QCOMPARE(VelmoProgram::stop(first, SIGTERM), 0);
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(false));
        QVERIFY(!QFile::exists(velmo.dataFolder() + u"/velmo.lock"_s));
        QCOMPARE(velmo.defaults().value(u"mac.lastTab"_s).toString(), u"review"_s);
    }

    // The running application and each later launch log to the one stored
    // list, each as the other writes it: the launch's line and the one the
    // application logs on receipt are both kept, while it runs and after.
    void bothProcessesLogLinesAreKept()
    {
        VelmoProgram velmo;
        QProcess *first = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(!velmo.debugLog().filter(u"Status button @1s"_s).isEmpty(), startTimeMs);

        const QString handedOver = forwarderLine(first->processId());
        const QString received = u"\u26a0\ufe0f velmo://import-apns needs path, keyId and teamId"_s;
        constexpr int launches = 3;
        for (int i = 1; i <= launches; ++i) {
            QCOMPARE(velmo.run({u"velmo://import-apns"_s}).status, 0);
            QTRY_VERIFY2_WITH_TIMEOUT(countOfLine(velmo.debugLog(), received) == i
                                          && countOfLine(velmo.debugLog(), handedOver) == i,
                                      qPrintable(velmo.debugLog().join(u'\n')), startTimeMs);
        }

        QCOMPARE(VelmoProgram::stop(first, SIGTERM), 0);
        const QStringList log = velmo.debugLog();
        QCOMPARE(countOfLine(log, received), launches);
        QCOMPARE(countOfLine(log, handedOver), launches);
    }

    // A launch that comes while the first one starts, without a display,
    // still hands its link over: the first listens as soon as it holds the
    // lock, and forwarding shows nothing itself.
    void handOverWhileTheFirstStartsNeedsNoDisplay()
    {
        VelmoProgram velmo;
        QProcess *first = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(velmo.dataFolder() + u"/velmo.lock"_s), startTimeMs);
        for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
            velmo.environment().remove(name);
        const VelmoProgram::Finished second = velmo.run({u"velmo://review"_s});
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out, forwarderLine(first->processId()) + u'\n');
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += first->readAllStandardError()).contains("handled a later launch's request"),
                                 startTimeMs);
        QCOMPARE(VelmoProgram::stop(first, SIGTERM), 0);
        QCOMPARE(velmo.defaults().value(u"mac.lastTab"_s).toString(), u"review"_s);
    }

    // A holder that hears nobody (its listener gone) loses the link: the
    // launch says so and fails rather than claiming it handed it over.
    void handOverThatReachesNobodyFails()
    {
        VelmoProgram velmo;
        QVERIFY(QDir().mkpath(velmo.dataFolder()));
        QLockFile holder(velmo.dataFolder() + u"/velmo.lock"_s);
        QVERIFY(holder.tryLock(0));
        const VelmoProgram::Finished second = velmo.run({u"velmo://review"_s});
        QCOMPARE(second.status, 1);
        QCOMPARE(second.out, QString());
        const QString line = u"couldn't reach the running Velmo (pid %1): nothing listened at %2/velmo-"_s.arg(
            QCoreApplication::applicationPid()).arg(velmo.path(u"run"_s));
        QVERIFY2(second.err.startsWith(u"velmo: "_s + line) && second.err.endsWith(u".sock within 5 s\n"_s),
                 qPrintable(second.err));
        QVERIFY(indexOfLine(velmo.debugLog(), second.err.mid(7).trimmed()) >= 0);
        QVERIFY(indexOfLine(velmo.debugLog(), forwarderLine(QCoreApplication::applicationPid())) < 0);
    }

    // A data folder that cannot hold the lock is not another instance: the
    // launch says why and fails.
    void dataFolderThatIsAFile()
    {
        VelmoProgram velmo;
        QVERIFY(QDir().mkpath(QFileInfo(velmo.dataFolder()).absolutePath()));
        QFile file(velmo.dataFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const VelmoProgram::Finished finished = velmo.run({});
        QCOMPARE(finished.status, 1);
        QCOMPARE(finished.out, QString());
        QCOMPARE(finished.err,
                 u"velmo: cannot create the instance lock %1/velmo.lock: the data folder %1 is not a folder\n"_s.arg(
                     velmo.dataFolder()));
    }

    // 64 KiB of junk on the socket: one line, and the application goes on
    // serving later launches.
    void junkRequestIsDropped()
    {
        VelmoProgram velmo;
        QProcess *app = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        QByteArray junk(InstanceChannel::messageLimit, '\0');
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + 7) % 256);
        QVERIFY(InstanceChannel::send(velmo.socketPath(), junk, startTimeMs));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += app->readAllStandardError()).contains("dropped a malformed launch request"),
                                 startTimeMs);

        QCOMPARE(velmo.run({u"velmo://tasks"_s}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT((err += app->readAllStandardError()).contains("handled a later launch's request"),
                                 startTimeMs);
        QCOMPARE(err.count("dropped a malformed launch request"), 1);
        QCOMPARE(VelmoProgram::stop(app, SIGTERM), 0);
        QCOMPARE(velmo.defaults().value(u"mac.lastTab"_s).toString(), u"tasks"_s);
    }

    // Another user's listener on the socket's path never gets this user's
    // links.
    void handOverRefusesAnotherUsersListener()
    {
        if (::getuid() != 0)
            QSKIP("needs root to run the program as another user");
        VelmoProgram velmo;
        QProcess *other = velmo.startAsUser(nobody, {});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"belongs to another user"_s));
        QVERIFY(!InstanceChannel::send(velmo.socketPath(), SingleInstance::encodeRequest({u"velmo"_s, u"velmo://review"_s}),
                                       startTimeMs));
        QCOMPARE(VelmoProgram::stop(other, SIGTERM), 0);
        QVERIFY(!other->readAllStandardError().contains("handled a later launch's request"));
    }

    // A runtime folder another user owns: one line, no socket anywhere, and
    // the application runs on.
    void runtimeFolderOfAnotherUser()
    {
        if (::getuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        VelmoProgram velmo;
        QVERIFY(::chown(QFile::encodeName(velmo.path(u"run"_s)).constData(), nobody, nobody) == 0);
        QProcess *app = velmo.start({});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += app->readAllStandardError()).contains("no private runtime folder"), startTimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(!velmo.debugLog().filter(u"Status button @1s"_s).isEmpty(), startTimeMs);
        QCOMPARE(app->state(), QProcess::Running);
        QCOMPARE(VelmoProgram::stop(app, SIGTERM), 0);
        err += app->readAllStandardError();
        QCOMPARE(err.count("no private runtime folder"), 1);
        QVERIFY(!velmo.isServing());
    }

    // The launch after a batch run reports it as an unclean exit; the log
    // shows the launch steps in order with the build's identity.
    void launchAfterABatchRun()
    {
        VelmoProgram velmo;
        QCOMPARE(velmo.run({u"--export-audit"_s}).status, 64);
        QVERIFY(!velmo.errorQueue().contains(u"unclean_exit"_s));

        velmo.environment().insert(u"VELMO_BUILD_NUMBER"_s, u"417"_s);
        velmo.environment().insert(u"VELMO_BUILD_SHA"_s, u"abc1234"_s);
        QProcess *app = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        const QString identity = u"Running "_s + buildIdentityText(appVersionString(), u"417", u"abc1234");
        QTRY_VERIFY_WITH_TIMEOUT(velmo.debugLog().filter(u"applicationDidFinishLaunching"_s).size() == 2, startTimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(velmo.errorQueue().contains(u"unclean_exit_no_crash_report"_s), startTimeMs);

        const QStringList log = velmo.debugLog();
        const qsizetype begun = log.lastIndexOf(QRegularExpression(u".*applicationDidFinishLaunching — UI is up$"_s));
        const qsizetype running = indexOfLine(log, identity);
        const qsizetype unclean = indexOfLine(log, u"\u26A0\uFE0F [ui] unclean_exit_no_crash_report"_s);
        QVERIFY2(begun >= 0 && begun < running && running < unclean, qPrintable(log.join(u'\n')));

        QCOMPARE(VelmoProgram::stop(app, SIGINT), 0);
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(false));
    }

    // A preview launch logs its plan and stays idle with the marker set;
    // it takes no lock, so the application starts beside it, and a hang-up
    // ends it cleanly.
    void previewLaunchStaysIdle()
    {
        VelmoProgram velmo;
        QProcess *preview = velmo.start({u"--preview-"_s});
        const QString plan = u"LaunchPlan: not the app \u2014 preview harness. No claim, no timer, no polling, no writes."_s;
        QTRY_VERIFY_WITH_TIMEOUT(indexOfLine(velmo.debugLog(), plan) >= 0, startTimeMs);
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(true));
        QVERIFY(!velmo.isServing());

        QProcess *app = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        QCOMPARE(app->state(), QProcess::Running);

        QCOMPARE(VelmoProgram::stop(preview, SIGHUP), 0);
        QCOMPARE(VelmoProgram::stop(app, SIGTERM), 0);
        QCOMPARE(velmo.runningMarker(), std::optional<bool>(false));
    }

    // A killed application leaves its lock and socket; the next launch takes
    // both over and reports the unclean exit.
    void takesOverAfterACrash()
    {
        VelmoProgram velmo;
        QProcess *crashed = velmo.start({});
        // It listens before its launch steps run; it has started once its
        // running marker is down.
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing() && velmo.runningMarker() == std::optional<bool>(true), startTimeMs);
        VelmoProgram::stop(crashed, SIGKILL);
        QVERIFY(QFile::exists(velmo.dataFolder() + u"/velmo.lock"_s));
        QVERIFY(velmo.isServing());

        QProcess *next = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.errorQueue().contains(u"unclean_exit_no_crash_report"_s), startTimeMs);
        const VelmoProgram::Finished later = velmo.run({});
        QCOMPARE(later.out, forwarderLine(next->processId()) + u'\n');
        QCOMPARE(VelmoProgram::stop(next, SIGTERM), 0);
    }

    // The audit export waits for the application to quit; the replay runs
    // beside it. A pid file naming a running copy refuses a second batch
    // job and stays; once that copy is gone the file is stale.
    void batchBesideRunningCopies()
    {
        VelmoProgram velmo;
        velmo.environment().insert(u"ANTHROPIC_API_KEY"_s, u"sk-secret"_s);
        QProcess *app = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);

        VelmoProgram::Finished audit = velmo.run({u"--export-audit"_s, u"a.xlsx"_s});
        QCOMPARE(audit.out, u"batch: refusing \u2014 Velmo is already running. Quit it first.\n"_s);
        QCOMPARE(audit.status, 2);
        const QStringList replay{u"--replay-outbound"_s, u"7"_s, u"r.json"_s};
        QCOMPARE(velmo.run(replay).out, u"replay-outbound: FAILED\n"_s);

        velmo.writePidFile(app->processId());
        const VelmoProgram::Finished refused = velmo.run(replay);
        QCOMPARE(refused.out,
                 u"batch: refusing \u2014 another batch job is running (pid %1).\n"_s.arg(app->processId()));
        QCOMPARE(refused.status, 2);
        QCOMPARE(velmo.pidFile(), QByteArray::number(app->processId()));

        QCOMPARE(VelmoProgram::stop(app, SIGTERM), 0);
        audit = velmo.run({u"--export-audit"_s, u"a.xlsx"_s});
        QCOMPARE(audit.out, u"audit-export: no Messages access (make ~/Library/Messages/chat.db and its folders "
                            "readable by your user)\naudit-export: FAILED\n"_s);
        QVERIFY(!velmo.pidFileExists());
    }

    // Only the application of the same data folder refuses the audit
    // export: beside a running demonstration, which holds its own folder's
    // lock, the real account's export runs.
    void batchBesideADemonstration()
    {
        VelmoProgram velmo;
        velmo.environment().insert(u"VELMO_DEMO"_s, u"1"_s);
        QProcess *demo = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing(), startTimeMs);
        velmo.environment().remove(u"VELMO_DEMO"_s);

        const VelmoProgram::Finished audit = velmo.run({u"--export-audit"_s, u"a.xlsx"_s});
        QCOMPARE(audit.out, u"audit-export: no Messages access (make ~/Library/Messages/chat.db and its folders "
                            "readable by your user)\naudit-export: FAILED\n"_s);
        QCOMPARE(VelmoProgram::stop(demo, SIGTERM), 0);
    }

    // The demonstration keeps its settings, debug log, marker, lock and
    // snapshot in folders of its own whatever the launch, and a run without
    // it reads only the real account's: those files stay byte for byte.
    void theDemonstrationKeepsToItsOwnFolders()
    {
        VelmoProgram velmo;
        const QString realDefaults = velmo.path(u".config/velmo/defaults.json"_s);
        const QString realSnapshot = velmo.dataFolder() + u"/velmo-snapshot.json"_s;
        QVERIFY(QDir().mkpath(velmo.path(u".config/velmo"_s)) && QDir().mkpath(velmo.dataFolder()));
        const QByteArray settings = "{\n  \"mac.lastTab\": \"tasks\"\n}\n";
        // From a past day, so the intent calls it out of date.
        const QByteArray snapshot = R"({"greeting":"Good morning, Robin.","weatherLine":"","weatherSymbol":"",
            "temperature":"","reviewCount":2,"plate":[],"velmoSummary":"","updatedAt":794131200})";
        QVERIFY(writeFile(realDefaults, settings) && writeFile(realSnapshot, snapshot));
        const QStringList intent{u"intent"_s, u"whats-my-velmo"_s};
        const QString said = velmo.run(intent).out;
        QVERIFY2(said.startsWith(u"Your velmo is out of date"_s), qPrintable(said));

        velmo.environment().insert(u"VELMO_DEMO"_s, u"1"_s);
        QCOMPARE(velmo.run(intent).out,
                 u"I don't have a velmo for you yet. Open Velmo on your computer and run a scan first.\n"_s);
        const QString demoDefaults = velmo.path(u".config/velmo/demo/defaults.json"_s);
        QCOMPARE(velmo.run({u"--export-audit"_s}).status, 64);
        QCOMPARE(readFile(demoDefaults).count("applicationDidFinishLaunching"), 1);
        QProcess *demo = velmo.start({});
        QTRY_VERIFY_WITH_TIMEOUT(velmo.isServing() && readFile(demoDefaults).count("applicationDidFinishLaunching") == 2,
                                 startTimeMs);
        QVERIFY(QFile::exists(velmo.dataFolder() + u"/demo/velmo.lock"_s));
        QCOMPARE(VelmoProgram::stop(demo, SIGTERM), 0);

        QVERIFY(readFile(demoDefaults)
                    .contains("Demo mode: settings kept in " + QFile::encodeName(velmo.path(u".config/velmo/demo"_s))
                              + ", data in " + QFile::encodeName(velmo.dataFolder() + u"/demo"_s)));
        QCOMPARE(readFile(realDefaults), settings);
        QCOMPARE(readFile(realSnapshot), snapshot);
        const QDir::Filters entries = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(velmo.path(u".config/velmo"_s)).entryList(entries, QDir::Name),
                 (QStringList{u"defaults.json"_s, u"demo"_s}));
        QCOMPARE(QDir(velmo.dataFolder()).entryList(entries, QDir::Name),
                 (QStringList{u"demo"_s, u"velmo-snapshot.json"_s}));

        velmo.environment().remove(u"VELMO_DEMO"_s);
        QCOMPARE(velmo.run(intent).out, said);
    }

private:
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

VELMO_TEST_CLASS(ProgramTest)
#include "program_test.moc"
