#include "foundation/app_data_directory.h"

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

protected:
    void tearDown() override { qunsetenv("XCTestConfigurationFilePath"); }
};

void AppDataDirectoryTest::standardFolderUnderTheDataHome()
{
    const QString expected = test::temporaryHome() + QStringLiteral("/.local/share/Velmo");
    QCOMPARE(appDataDirectoryURL(), expected);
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
    setAppDataDirectoryOverride(folder);
    QCOMPARE(appDataDirectoryURL(), folder);
    QCOMPARE(appDataDirectory(), folder);
    QVERIFY(QFileInfo(folder).isDir());
}

VELMO_TEST_CLASS(AppDataDirectoryTest)
#include "app_data_directory_test.moc"
