/*
 * Checks that UpdaterManager asks its controller to start only with a usable public key and a
 * release build number, and otherwise logs one warning line per reason. Each row gives key and
 * build, and the test compares startRequested, confirms the controller is never actually started,
 * and matches the log lines exactly.
 */
#include "mac/updater_manager.h"

#include "foundation/debug_log.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

namespace {

// Cuts each log line after the first "] " so only the message text is compared.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

} // namespace

class UpdaterManagerTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void updaterStartsOnlyForReleases_data();
    void updaterStartsOnlyForReleases();
};

// Build 100 is accepted and 99 is a local build. An empty key and the literal key string in its
// row both give the same key line. "101.5" and an empty build are reported as build 0. With both
// missing, the key line comes before the build line.
void UpdaterManagerTest::updaterStartsOnlyForReleases_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("build");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QStringList>("lines");

    const QString keyLine = QStringLiteral("Updater: the public key is a placeholder — updates stay disabled until the real key is embedded.");
    const auto buildLine = [](int build) {
        return QStringLiteral("⚠️ Updater: updates disabled — this is a local build (build number %1). Any published "
                              "release would out-rank it and install as an \"update\" that is really a downgrade; a "
                              "release build needs a real build number.").arg(build);
    };
    const QString realKey = QStringLiteral("test-updater-public-key");
    QTest::newRow("release") << realKey << QStringLiteral("100") << true << QStringList{};
    QTest::newRow("local build 99") << realKey << QStringLiteral("99") << false << QStringList{buildLine(99)};
    QTest::newRow("empty key") << QString() << QStringLiteral("250") << false << QStringList{keyLine};
    QTest::newRow("placeholder key") << QStringLiteral("REPLACE_WITH_UPDATER_PUBLIC_KEY") << QStringLiteral("250") << false
                                     << QStringList{keyLine};
    QTest::newRow("decimal build") << realKey << QStringLiteral("101.5") << false << QStringList{buildLine(0)};
    QTest::newRow("nothing set") << QString() << QString() << false << QStringList{keyLine, buildLine(0)};
}

void UpdaterManagerTest::updaterStartsOnlyForReleases()
{
    QFETCH(QString, key);
    QFETCH(QString, build);
    QFETCH(bool, starts);
    QFETCH(QStringList, lines);
    // The controller's state is read straight after construction, so the start decision is made in
    // the constructor.
    UpdaterManager manager(key, build);
    QCOMPARE(manager.controller().startRequested(), starts);
    // Updates come from the package manager here.
    QVERIFY(!manager.controller().isStarted());
    QCOMPARE(logMessages(), lines);
}

VELMO_TEST_CLASS(UpdaterManagerTest)
#include "updater_manager_test.moc"
