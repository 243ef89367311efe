/*
 * Checks DemoSandbox, which sets up the demonstration's separate files. Each test runs under a
 * temporary root whose home and tmp folders replace HOME and TMPDIR, with the demonstration flag
 * set. setUp saves the environment it changes and tearDown restores it, then resets Qt's user
 * settings paths, because keepFilesApart can redirect them. The tests cover a per-run calendars
 * folder tied to the sandbox's lifetime, a folder named in advance, runs outside the
 * demonstration, a settings file opened too early, the Qt settings and keyring service name, and a
 * run where no folder can be made and every calendar write is refused.
 */
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/app_data_directory.h"
#include "mac/calendar/event_kit_service.h"
#include "platform/defaults_store.h"
#include "shell/launch/demo_sandbox.h"

#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

// The offline demonstration's calendars live in a folder of the run, gone
// with it; when no such folder can be made, the run reaches no calendars at
// all, neither the home's nor a folder another run shares.
class DemoSandboxTest : public test::TestCase
{
    Q_OBJECT

private:
    // The temporary root is removed with the test object, taking every folder the tests make with
    // it.
    QTemporaryDir m_root;
    // A null value records a variable that was unset, so tearDown unsets it instead of setting it
    // to empty.
    QHash<QByteArray, QByteArray> m_saved;

    QString home() const { return m_root.filePath(u"home"_s); }
    QString temporary() const { return m_root.filePath(u"tmp"_s); }

    void setUp() override
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(home()) && QDir().mkpath(temporary()));
        for (const char *name : {"HOME", "TMPDIR", "VELMO_DEMO", "VELMO_CALENDARS_DIR", "VELMO_BACKEND_URL"})
            m_saved.insert(name, qgetenv(name));
        // With HOME and TMPDIR inside the root, both the home's calendars and the per-run folder
        // land where the tests can inspect them.
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("TMPDIR", QFile::encodeName(temporary()));
        qputenv("VELMO_DEMO", "1");
        qunsetenv("VELMO_CALENDARS_DIR");
        qunsetenv("VELMO_BACKEND_URL");
    }

    void tearDown() override
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        m_saved.clear();
        // Resetting both formats to the usual location undoes any redirection by keepFilesApart,
        // so later tests do not write into a demonstration folder.
        const QString usual = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, usual);
    }

    // Used to check that nothing was written to calendars in the home.
    bool homeCalendarsExist() const { return QFileInfo::exists(home() + u"/.calendars"_s); }

private slots:
    void calendarsLiveInAFolderOfTheRun()
    {
        QString folder;
        {
            const DemoSandbox sandbox;
            folder = sandbox.calendarsFolder();
            // The per-run folder is made under TMPDIR with this prefix.
            QVERIFY(folder.startsWith(temporary() + u"/velmo-demo-calendars-"_s));
            // The sandbox publishes its folder through VELMO_CALENDARS_DIR, and EventKitService
            // reads it there.
            QCOMPARE(qEnvironmentVariable("VELMO_CALENDARS_DIR"), folder);
            const EventKitService service;
            QVERIFY(QCoro::waitFor(service.addReminder(u"Buy milk"_s, std::nullopt, std::nullopt, std::nullopt)));
        }
        // Both the folder and the variable are gone once the sandbox goes out of scope.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(qEnvironmentVariableIsEmpty("VELMO_CALENDARS_DIR"));
        QVERIFY(!homeCalendarsExist());
    }

    void aFolderNamedOutrightIsKept()
    {
        const QString named = m_root.filePath(u"named"_s);
        qputenv("VELMO_CALENDARS_DIR", QFile::encodeName(named));
        const DemoSandbox sandbox;
        // When the variable is already set, the sandbox makes no folder of its own and leaves the
        // named path in place.
        QVERIFY(sandbox.calendarsFolder().isEmpty());
        QCOMPARE(qEnvironmentVariable("VELMO_CALENDARS_DIR"), named);
    }

    void outsideTheDemonstrationNothingChanges()
    {
        qunsetenv("VELMO_DEMO");
        // The log size is taken before the calls so the last check can show that nothing was
        // logged.
        const qsizetype before = debugLogLines().size();
        const QString settings = DefaultsStore::folder();
        const QString data = appDataDirectoryURL();
        // Outside the demonstration the call reports true, yet the settings folder and data
        // directory stay the same.
        QVERIFY(DemoSandbox::keepFilesApart());
        QCOMPARE(DefaultsStore::folder(), settings);
        QCOMPARE(appDataDirectoryURL(), data);
        const DemoSandbox sandbox;
        QVERIFY(sandbox.calendarsFolder().isEmpty());
        QVERIFY(qEnvironmentVariableIsEmpty("VELMO_CALENDARS_DIR"));
        QCOMPARE(debugLogLines().size(), before);
    }

    // Once a settings file is open the run keeps to it: switching then
    // would read one file and write another.
    void aLateSwitchChangesNothing()
    {
        // Opening the standard store before keepFilesApart is what makes the switch arrive too
        // late.
        const QString settings = DefaultsStore::standard().filePath();
        const QString data = appDataDirectoryURL();
        // The store is already open, so the call returns false and neither path moves.
        QVERIFY(!DemoSandbox::keepFilesApart());
        QCOMPARE(DefaultsStore::folder() + u"/defaults.json"_s, settings);
        QCOMPARE(DefaultsStore::standard().filePath(), settings);
        QCOMPARE(appDataDirectoryURL(), data);
    }

    // Qt's own per-user settings (the file dialog's history) and the keyring
    // items are the demonstration's too. The sandbox step answers false here,
    // the test's settings file being open already, after choosing both.
    void qtSettingsAndKeyringAreItsOwn()
    {
        const QString usual = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Its result is ignored here; the checks below show the keyring service and Qt's settings
        // path were switched anyway.
        DemoSandbox::keepFilesApart();
        QCOMPARE(KeychainStore::service(), QLatin1String(KeychainStore::serviceName) + u".demo"_s);
        QSettings qt(QSettings::UserScope, u"QtProject"_s);
        qt.setValue(u"FileDialog/lastVisited"_s, u"file:///tmp"_s);
        // sync() writes the file now, so its location can be checked on disk straight away.
        qt.sync();
        QCOMPARE(qt.status(), QSettings::NoError);
        QCOMPARE(qt.fileName(), DemoSandbox::settingsFolder() + u"/QtProject.conf"_s);
        QVERIFY(QFile::exists(qt.fileName()));
        QVERIFY(!QFile::exists(usual + u"/QtProject.conf"_s));
    }

    // A file where the temporary folder should be: nothing can be made
    // under it, by any user.
    void withoutAFolderEveryWriteIsRefused()
    {
        QFile blocker(m_root.filePath(u"not-a-folder"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file as TMPDIR means no folder can be made under it, whatever the permissions.
        qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
        const qsizetype before = debugLogLines().size();
        {
            const DemoSandbox sandbox;
            QVERIFY(sandbox.calendarsFolder().isEmpty());
            QVERIFY(qEnvironmentVariableIsEmpty("VELMO_CALENDARS_DIR"));
            const QStringList lines = debugLogLines().mid(before);
            // Exactly one log line explains the refusal when the sandbox is built.
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().contains(u"Demo mode: no folder for this run's calendars ("_s));
            QVERIFY(lines.first().endsWith(u"); calendar and reminder writes are refused for this run"_s));

            const EventKitService service;
            // Without a folder, reminders report Denied, so callers take the same path as when the
            // user refused access.
            QCOMPARE(service.store().authorizationStatus(CalendarStore::EntityType::Reminder),
                     CalendarStore::AuthorizationStatus::Denied);
            const EventKitService::Created reminder =
                QCoro::waitFor(service.addReminder(u"Buy milk"_s, std::nullopt, std::nullopt, std::nullopt));
            QVERIFY(!reminder);
            QCOMPARE(EventKitService::describe(reminder.error()), u"Reminders access was not granted."_s);
            const EventKitService::Created event =
                QCoro::waitFor(service.addEvent(u"Dentist"_s, QDateTime::currentDateTimeUtc(), std::nullopt));
            QVERIFY(!event);
            QCOMPARE(EventKitService::describe(event.error()), u"Calendar access was not granted."_s);
            // A listing with no folder returns empty instead of falling back to another store.
            QVERIFY(QCoro::waitFor(service.allIncompleteReminders(true)).isEmpty());
            // Still one line: the refused writes do not log the refusal again.
            QCOMPARE(debugLogLines().mid(before).filter(u"Demo mode:"_s).size(), 1);
        }
        QVERIFY(!homeCalendarsExist());
        // Only the entries from setUp and the blocker file exist, so no fallback folder was made
        // anywhere under the root.
        QCOMPARE(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{u"home"_s, u"not-a-folder"_s, u"tmp"_s}));

        // The next run that has a folder reaches its calendars again.
        qputenv("TMPDIR", QFile::encodeName(temporary()));
        const DemoSandbox sandbox;
        const EventKitService service;
        QVERIFY(QCoro::waitFor(service.addReminder(u"Buy milk"_s, std::nullopt, std::nullopt, std::nullopt)));
    }
};

VELMO_TEST_CLASS(DemoSandboxTest)

#include "demo_sandbox_test.moc"
