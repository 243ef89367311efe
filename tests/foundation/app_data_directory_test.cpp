/*
 * Tests the app data folder helpers. appDataDirectoryURL gives the folder path; appDataDirectory
 * also creates the folder and limits its permissions to the owner; appendToPrivateFile adds bytes
 * to a file and creates it if needed. The path comes from an override when one is set, otherwise
 * from a per-process temp folder when XCTestConfigurationFilePath is set, and otherwise from Velmo
 * under the data home in the temporary home. tearDown unsets that variable so it cannot reach
 * later tests.
 */
#include "foundation/settings/app_data_directory.h"

#include "test_case.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace velmo;

class AppDataDirectoryTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void standardFolderUnderTheDataHome();
    void aFileInTheWayIsNoError();
    void testConfigurationSelectsAFolderOfThisProcess();
    void overrideWins();
    void onlyTheOwnerMayEnterTheFolder();
    void appendsCreateAPrivateFileAndAddToIt();

protected:
    // The variable changes which folder is chosen, so it is removed after every test.
    void tearDown() override { qunsetenv("XCTestConfigurationFilePath"); }
};

void AppDataDirectoryTest::standardFolderUnderTheDataHome()
{
    const QString expected = test::temporaryHome() + QStringLiteral("/.local/share/Velmo");
    QCOMPARE(appDataDirectoryURL(), expected);
    // Removed so the next call has to create it.
    QDir(expected).removeRecursively();
    QVERIFY(!QFileInfo::exists(expected));

    QCOMPARE(appDataDirectory(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(appDataDirectory(), expected); // existing folder: unchanged, no error
}

void AppDataDirectoryTest::aFileInTheWayIsNoError()
{
    const QString expected = appDataDirectoryURL();
    QDir(expected).removeRecursively();
    // Puts a plain file at the folder's path: appDataDirectory still returns the path, but nothing
    // can be created inside it.
    QDir().mkpath(QFileInfo(expected).absolutePath());
    QFile blocker(expected);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QCOMPARE(appDataDirectory(), expected);
    QFile inside(expected + QStringLiteral("/trace.jsonl"));
    QVERIFY(!inside.open(QIODevice::WriteOnly));
    QFile::remove(expected);
}

void AppDataDirectoryTest::testConfigurationSelectsAFolderOfThisProcess()
{
    // An empty value still counts as set, and it gives velmo-tests-<pid> under the system temp
    // folder.
    qputenv("XCTestConfigurationFilePath", "");
    const QString folder = appDataDirectoryURL();
    QCOMPARE(folder, QDir::tempPath() + QStringLiteral("/velmo-tests-")
                         + QString::number(QCoreApplication::applicationPid()));
    qunsetenv("XCTestConfigurationFilePath");
    QVERIFY(appDataDirectoryURL() != folder); // the environment is read at each call
}

void AppDataDirectoryTest::overrideWins()
{
    qputenv("XCTestConfigurationFilePath", "x");
    const QString folder = test::temporaryHome() + QStringLiteral("/elsewhere/data");
    // The override beats the test-configuration variable.
    setAppDataDirectoryOverride(folder);
    QCOMPARE(appDataDirectoryURL(), folder);
    QCOMPARE(appDataDirectory(), folder);
    QVERIFY(QFileInfo(folder).isDir());
}

void AppDataDirectoryTest::onlyTheOwnerMayEnterTheFolder()
{
    // Read, write and enter for the owner only, with nothing for group or others.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ExeUser;
    const QString folder = test::temporaryHome() + QStringLiteral("/private/data");
    setAppDataDirectoryOverride(folder);
    QCOMPARE(appDataDirectory(), folder);
    QCOMPARE(QFile::permissions(folder), ownerOnly);

    // A folder an earlier run made with the umask is closed on first use.
    QVERIFY(QFile::setPermissions(folder, ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::ExeOther));
    QCOMPARE(appDataDirectory(), folder);
    // The loosened folder is closed again, even though it already existed.
    QCOMPARE(QFile::permissions(folder), ownerOnly);
}

void AppDataDirectoryTest::appendsCreateAPrivateFileAndAddToIt()
{
    const QString path = test::temporaryHome() + QStringLiteral("/trace.jsonl");
    QVERIFY(appendToPrivateFile(path, "first\n"));
    // An empty append succeeds and adds nothing to the file.
    QVERIFY(appendToPrivateFile(path, QByteArray()));
    QVERIFY(appendToPrivateFile(path, "second\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));
    // The file ends with privateFilePermissions plus the user read and write bits.
    QCOMPARE(QFile::permissions(path), privateFilePermissions | QFile::ReadUser | QFile::WriteUser);

    // A file that cannot be opened is told of, not passed for written.
    QVERIFY(!appendToPrivateFile(test::temporaryHome() + QStringLiteral("/missing/trace.jsonl"), "lost\n"));
}

VELMO_TEST_CLASS(AppDataDirectoryTest)
#include "app_data_directory_test.moc"
