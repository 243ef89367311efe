/*
 * Tests LoginItemService where it is backed by an autostart desktop entry, a file at
 * AutostartEntry::filePath inside AutostartEntry::folderPath. Status is an int: 0 notRegistered, 1
 * enabled, 2 requiresApproval, 3 notFound, and 4 reads as "unknown(4)". Each status also maps to a
 * UI state. Tests write or inspect the entry file directly and check the status, the first-run
 * flag in DefaultsStore and the log. setUp deletes the folder so each test starts unregistered,
 * and tearDown cleans up both a folder and a plain file left at that path.
 */
#include "mac/login_item_service.h"

#include "foundation/debug_log.h"
#include "platform/autostart_entry.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

// Registered so UIState can be a QTest data column.
Q_DECLARE_METATYPE(velmo::LoginItemService::UIState)

namespace {

// Keeps only the text after the first "] " of each debug log line, so messages compare without
// their prefix.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// Creates the folder if needed and replaces any existing entry. A failing QVERIFY here returns
// from this helper only, but the test still records the failure.
void writeEntry(const QByteArray &content)
{
    QDir().mkpath(AutostartEntry::folderPath());
    QFile file(AutostartEntry::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

class LoginItemServiceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void statusNamesAndStates_data();
    void statusNamesAndStates();
    void entryStates_data();
    void entryStates();
    void execValueRoundTrips_data();
    void execValueRoundTrips();
    void firstRunRegistersOnce();
    void unregisterRemovesTheEntry();
    void failedRegistrationIsLogged();

protected:
    void setUp() override { QDir(AutostartEntry::folderPath()).removeRecursively(); }
    void tearDown() override
    {
        // Owner read, write and execute are restored first, so removeRecursively can delete the
        // folder's contents even if a test left them less accessible.
        QFile::setPermissions(AutostartEntry::folderPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(AutostartEntry::folderPath()).removeRecursively();
        // failedRegistrationIsLogged leaves a plain file at the folder path, and removeRecursively
        // does not delete a file.
        QFile::remove(AutostartEntry::folderPath());
    }
};

void LoginItemServiceTest::statusNamesAndStates_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<LoginItemService::UIState>("state");

    // The status 4 row has no name of its own, so it shows the fallback form with the number and
    // reads as unavailable, like notFound.
    QTest::newRow("0") << 0 << QStringLiteral("notRegistered") << LoginItemService::UIState::off;
    QTest::newRow("1") << 1 << QStringLiteral("enabled") << LoginItemService::UIState::on;
    QTest::newRow("2") << 2 << QStringLiteral("requiresApproval") << LoginItemService::UIState::needsApproval;
    QTest::newRow("3") << 3 << QStringLiteral("notFound") << LoginItemService::UIState::unavailable;
    QTest::newRow("4") << 4 << QStringLiteral("unknown(4)") << LoginItemService::UIState::unavailable;
}

void LoginItemServiceTest::statusNamesAndStates()
{
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(LoginItemService::UIState, state);
    QCOMPARE(LoginItemService::statusName(status), name);
    QCOMPARE(LoginItemService::uiState(status), state);
}

void LoginItemServiceTest::entryStates_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no entry
    QTest::addColumn<int>("status");

    // The entry names this test binary, which exists, so a well-formed entry reads as enabled.
    const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
    QTest::newRow("absent") << QByteArray() << 0;
    QTest::newRow("present") << ("[Desktop Entry]\nType=Application\nExec=\"" + self + "\"\n") << 1;
    // Hidden=true counts the same as no entry.
    QTest::newRow("hidden") << ("[Desktop Entry]\nExec=\"" + self + "\"\nHidden=true\n") << 0;
    // An unquoted bare name is found on PATH, so it counts as an existing program.
    QTest::newRow("program on the PATH") << QByteArray("[Desktop Entry]\nExec=sh -c true\n") << 1;
    // An Exec naming a file that does not exist gives 3 (notFound).
    QTest::newRow("program missing") << QByteArray("[Desktop Entry]\nExec=\"/nowhere/velmo\"\n") << 3;
    // Only keys in the [Desktop Entry] group count. The Exec in [Other] is ignored, which leaves
    // the entry without a program.
    QTest::newRow("Exec in another group") << ("[Other]\nExec=\"" + self + "\"\n[Desktop Entry]\nType=Application\n") << 3;
}

void LoginItemServiceTest::entryStates()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    if (!content.isEmpty())
        writeEntry(content);
    QCOMPARE(LoginItemService::status(), status);
}

void LoginItemServiceTest::execValueRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // with the folder as "<dir>"

    QTest::newRow("plain") << QStringLiteral("velmo") << QStringLiteral("\"<dir>/velmo\"");
    QTest::newRow("space and percent") << QStringLiteral("My Apps velmo 100%")
                                       << QStringLiteral("\"<dir>/My Apps velmo 100%%\"");
    QTest::newRow("reserved characters") << QStringLiteral("a\"b`c$d\\e")
                                         << QStringLiteral("\"<dir>/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\"");
}

void LoginItemServiceTest::execValueRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    // A real file in a temporary folder, so the program exists and the path holds the actual
    // folder name.
    QTemporaryDir folder;
    const QString program = folder.filePath(name);
    QFile(program).open(QIODevice::WriteOnly);
    const QString expected = QString(value).replace(QStringLiteral("<dir>"), folder.path());
    // Checks execValue on its own first, then the same value as written by install.
    QCOMPARE(AutostartEntry::execValue(program), expected);

    QVERIFY(AutostartEntry::install(program).ok());
    QFile file(AutostartEntry::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The value must fill the whole Exec line, from the "=" to the line end.
    QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=") + expected + QStringLiteral("\n")));
    // Read back, the entry names the same program, which exists.
    QCOMPARE(AutostartEntry::status(), 1);
    // Deleting the program turns the same entry from enabled into notFound.
    QFile::remove(program);
    QCOMPARE(AutostartEntry::status(), 3);
}

void LoginItemServiceTest::firstRunRegistersOnce()
{
    // The first call registers and sets the first-run flag; the second call only logs that
    // registration is already done.
    LoginItemService::registerOnFirstRun();
    QCOMPARE(LoginItemService::status(), 1);
    QVERIFY(DefaultsStore::standard().value(QStringLiteral("mac.loginItem.firstRunRegistered.v1")).toBool());

    LoginItemService::registerOnFirstRun();
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("Login item: first launch — registering by default"),
                                         QStringLiteral("Login item: register() ok — status now enabled"),
                                         QStringLiteral("Login item: first-run registration already done — status enabled")}));
    // openLoginItemsSettings answers with the autostart folder as a file URL.
    QCOMPARE(LoginItemService::openLoginItemsSettings(), QUrl::fromLocalFile(AutostartEntry::folderPath()));
}

void LoginItemServiceTest::unregisterRemovesTheEntry()
{
    // Register and unregister return the resulting UI state, and unregister deletes the entry
    // file.
    QCOMPARE(LoginItemService::registerApp(), LoginItemService::UIState::on);
    QCOMPARE(LoginItemService::unregisterApp(), LoginItemService::UIState::off);
    QVERIFY(!QFile::exists(AutostartEntry::filePath()));
    QCOMPARE(logMessages().last(), QStringLiteral("Login item: unregister() ok — status now notRegistered"));
    // Nothing left to remove is no failure.
    QCOMPARE(LoginItemService::unregisterApp(), LoginItemService::UIState::off);
}

void LoginItemServiceTest::failedRegistrationIsLogged()
{
    // A file where the folder should be.
    QDir().mkpath(QFileInfo(AutostartEntry::folderPath()).path());
    // The parent is made first so this plain file can take the folder's place; writing the entry
    // below it then fails.
    QFile blocker(AutostartEntry::folderPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LoginItemService::registerOnFirstRun();
    // Status stays 0 because no entry could be written.
    QCOMPARE(LoginItemService::status(), 0);
    const QString line = logMessages().last();
    QVERIFY2(line.startsWith(QStringLiteral("Login item: register() failed — ")), qPrintable(line));
    // The failure reason sits between these two fixed parts and can vary, so only the ends are
    // checked.
    QVERIFY2(line.endsWith(QStringLiteral(" (status notRegistered)")), qPrintable(line));
    // The first-run flag stays set, so the attempt is not repeated.
    LoginItemService::registerOnFirstRun();
    QCOMPARE(logMessages().last(), QStringLiteral("Login item: first-run registration already done — status notRegistered"));
}

VELMO_TEST_CLASS(LoginItemServiceTest)
#include "login_item_service_test.moc"
