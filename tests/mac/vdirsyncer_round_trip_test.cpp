#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;
using test::IcsFixture;

// A reminder synced by vdirsyncer between Velmo's folder and a second
// folder standing in for the server, both filesystem storages.
class VdirsyncerRoundTripTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void reopenedReminderReachesTheOtherSide();

protected:
    void setUp() override
    {
        // A new directory per test keeps the status folder and both storages empty at the start.
        // The local and remote paths are only named here: the fixture creates the local folder and
        // the test creates the remote one with mkpath.
        m_dir = std::make_unique<QTemporaryDir>();
        m_local = m_dir->filePath(u"local"_s);
        m_remote = m_dir->filePath(u"remote"_s);
    }

    std::unique_ptr<IcalCalendarStore> makeStore()
    {
        IcalCalendarStore::Hooks hooks;
        // The store reads time and time zone through the test clock rather than the wall clock.
        hooks.now = [this] { return clock().now(); };
        hooks.timeZone = [this] { return clock().timeZone(); };
        // Each call builds a new store over the local folder, so every check in the test starts
        // from its own store instance.
        return std::make_unique<IcalCalendarStore>(m_local, hooks);
    }

    // Runs vdirsyncer with the test's own configuration and home; true when
    // it exits 0 (its output goes to the test log otherwise).
    bool vdirsyncer(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Pointing HOME and XDG_CONFIG_HOME into the temporary directory keeps whatever vdirsyncer
        // reads or writes relative to those folders inside the test's own space.
        environment.insert(u"HOME"_s, m_dir->path());
        environment.insert(u"XDG_CONFIG_HOME"_s, m_dir->filePath(u"config"_s));
        process.setProcessEnvironment(environment);
        // Merging stderr into stdout lets the single readAll capture everything for the failure
        // warning.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_program, QStringList{u"-c"_s, m_config} + arguments);
        // Closing stdin means a command that reads input gets end-of-file instead of blocking
        // until the timeout.
        process.closeWriteChannel();
        // A run that takes longer than 60 seconds counts as a failure.
        const bool ended = process.waitForFinished(60'000);
        const QByteArray output = process.readAll();
        // Failure covers three cases: a timeout, a crash (an abnormal exit), or a nonzero exit
        // code.
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("vdirsyncer %s failed:\n%s", qPrintable(arguments.join(u' ')), output.constData());
            return false;
        }
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_local;
    QString m_remote;
    // Empty until the test method sets it; vdirsyncer() must not run before then.
    QString m_program;
    // Path of the configuration file passed with -c; it is also set by the test method before the
    // first run.
    QString m_config;
};

void VdirsyncerRoundTripTest::reopenedReminderReachesTheOtherSide()
{
    // The executable is looked up on PATH, and an empty result means it is not installed.
    m_program = QStandardPaths::findExecutable(u"vdirsyncer"_s);
    QVERIFY2(!m_program.isEmpty(), "vdirsyncer is not installed: scripts/bootstrap.sh installs it");

    const IcsFixture local(m_local);
    const IcsFixture remote(m_remote);
    local.addFolder(u"tasks"_s, u"Tasks"_s, u"reminders"_s);
    local.writeFile(u"tasks"_s, u"pay-rent.ics"_s, IcsFixture::calendar(IcsFixture::todo(u"pay-rent"_s, u"Pay rent"_s, {u"STATUS:NEEDS-ACTION"_s})));
    // The remote tasks folder exists but holds no items, so the first sync has only the local side
    // to copy from.
    QVERIFY(QDir().mkpath(remote.folderPath(u"tasks"_s)));

    m_config = m_dir->filePath(u"vdirsyncer.conf"_s);
    QFile config(m_config);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The status path, the local root and the remote root are filled into %1, %2 and %3. Both
    // storages are filesystem type with the .ics extension, and collections are taken from either
    // side.
    config.write(u"[general]\nstatus_path = \"%1/status/\"\n\n"
                 "[pair tasks]\na = \"local\"\nb = \"remote\"\ncollections = [\"from a\", \"from b\"]\n\n"
                 "[storage local]\ntype = \"filesystem\"\npath = \"%2/\"\nfileext = \".ics\"\n\n"
                 "[storage remote]\ntype = \"filesystem\"\npath = \"%3/\"\nfileext = \".ics\"\n"_s
                     .arg(m_dir->path(), m_local, m_remote)
                     .toUtf8());
    config.close();
    // vdirsyncer needs discover to record the pair's collections before sync can run.
    QVERIFY(vdirsyncer({u"discover"_s}));
    QVERIFY(vdirsyncer({u"sync"_s}));
    // After the first sync the remote side holds exactly the one file, under the same name.
    QCOMPARE(remote.itemFiles(u"tasks"_s), QStringList{u"pay-rent.ics"_s});

    // Completed on the server's side, and synced down.
    QByteArray done = remote.readFile(u"tasks"_s, u"pay-rent.ics"_s);
    // The raw file is edited directly: the status is replaced and a COMPLETED timestamp line is
    // added, using the CRLF line ending that iCalendar uses.
    done.replace("STATUS:NEEDS-ACTION", "STATUS:COMPLETED\r\nCOMPLETED:20260115T100000Z");
    // QSaveFile writes to a temporary file and renames it on commit, so vdirsyncer never sees a
    // half-written item.
    QSaveFile file(remote.folderPath(u"tasks"_s) + u"/pay-rent.ics"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(done);
    QVERIFY(file.commit());
    QVERIFY(vdirsyncer({u"sync"_s}));
    // A store opened after the sync sees the remote completion in the local folder.
    QVERIFY(makeStore()->reminder(u"pay-rent"_s)->completed);

    // Reopened here: the server must hear of it.
    QCOMPARE(makeStore()->updateReminder(u"pay-rent"_s, CalendarStore::ReminderChange{false, std::nullopt, std::nullopt}),
             std::nullopt);
    // Only the local copy changed since the last sync, so this sync carries the local version to
    // the remote side.
    QVERIFY(vdirsyncer({u"sync"_s}));
    const QByteArray synced = remote.readFile(u"tasks"_s, u"pay-rent.ics"_s);
    // On failure the message shows the whole synced file.
    QVERIFY2(synced.contains("STATUS:NEEDS-ACTION"), synced.constData());
    // Reopening must drop the COMPLETED property as well as change the status.
    QVERIFY(!synced.contains("COMPLETED:"));
}

VELMO_TEST_CLASS(VdirsyncerRoundTripTest)

#include "vdirsyncer_round_trip_test.moc"
