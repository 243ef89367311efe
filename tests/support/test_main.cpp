/*
 * Runs the registered test classes in one process after moving HOME into a temporary folder. Test
 * classes add themselves to a registry through registerTestClass, and main runs each one through
 * QTest::qExec, adding up the failures. The order of setup in main matters: the temporary home
 * comes first, then the offscreen platform, then the application object, the network guard and, in
 * GUI builds, the fake feeds. Any network violation recorded during the run counts as one more
 * failure.
 */
#include "test_case.h"
#include "test_environment.h"

#ifdef VELMO_TEST_GUI
#include <QApplication>
#endif
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace velmo::test {

void installNetworkGuard();

namespace {

struct Registration
{
    const char *name;
    TestFactory factory;
};

// A function-local static, so registrations made during static initialization of other files find
// the vector already built, whatever order those files initialize in.
std::vector<Registration> &registry()
{
    static std::vector<Registration> entries;
    return entries;
}

QString &homePath()
{
    static QString path;
    return path;
}

// The process's temporary home, before Qt or any code under test looks at
// the environment.
std::unique_ptr<QTemporaryDir> makeTestHome()
{
    std::unique_ptr<QTemporaryDir> home = makeTemporaryHome(QStringLiteral("velmo-test-home"));
    qunsetenv("XCTestConfigurationFilePath");
    homePath() = home->path();
    return home;
}

} // namespace

int registerTestClass(const char *name, TestFactory factory)
{
    registry().push_back({name, std::move(factory)});
    // Returns the count after adding, for example 1 for the first class; a repeated name is kept
    // as a separate entry and runs again.
    return static_cast<int>(registry().size());
}

QString temporaryHome()
{
    return homePath();
}

} // namespace velmo::test

// Runs every registered test class, or only the one named first on the
// command line: test_foundation [ClassName] [Qt Test options].
int main(int argc, char *argv[])
{
    using namespace velmo::test;
    // Kept until main returns; the QTemporaryDir removes the folder when destroyed.
    const std::unique_ptr<QTemporaryDir> home = makeTestHome();
    // Set before the application object exists, because the platform plugin is chosen when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VELMO_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    installNetworkGuard();
#ifdef VELMO_TEST_GUI
    // Views load feeds on their own schedule.
    pointFeedsAtFakes();
#endif

    QStringList arguments = app.arguments();
    QString only;
    // Only a first argument that is not an option is taken as a class name, and it is removed so
    // that qExec sees only Qt Test options. For example, "SupportTest -v2" runs SupportTest with
    // -v2.
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-'))) {
        only = arguments.takeAt(1);
    }

    int failures = 0;
    bool ran = false;
    for (const auto &entry : registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        ran = true;
        // Each class gets a fresh object, which is destroyed before the next class runs.
        std::unique_ptr<QObject> testObject(entry.factory());
        failures += QTest::qExec(testObject.get(), arguments);
    }
    // Also reached with an empty registry and no name given, which prints an empty name and exits
    // with 2.
    if (!ran) {
        std::fprintf(stderr, "no test class named %s\n", qPrintable(only));
        return 2;
    }

    const QStringList reached = networkViolations();
    if (!reached.isEmpty()) {
        std::fprintf(stderr, "FAIL: tests reached for the network: %s\n", qPrintable(reached.join(QStringLiteral(", "))));
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
