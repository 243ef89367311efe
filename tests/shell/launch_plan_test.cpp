/*
 * Checks how launchKind sorts a command line into application, batch, CLI utility or preview
 * harness, and which kinds get a LaunchPlan log line. The rows set the precedence batch over
 * utility over preview. They show that flags match only in their exact lower-case spelling with no
 * suffix, while the preview kind matches on the "--preview-" prefix. Any argument that fails to
 * match leaves the launch an application.
 */
#include "shell/launch/launch_plan.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

// Registering LaunchKind as a metatype lets it serve as a QTest data column and be compared by
// QCOMPARE.
Q_DECLARE_METATYPE(velmo::LaunchKind)

class LaunchPlanTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void kindOfLaunch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchKind>("kind");
        // The first element is the program path; with nothing after it the launch is the
        // application.
        const QString program = u"/usr/bin/velmo"_s;
        QTest::newRow("no arguments") << QStringList{program} << LaunchKind::application;
        QTest::newRow("both batch flags") << QStringList{program, u"--export-audit"_s, u"--replay-outbound"_s}
                                          << LaunchKind::batch;
        // A batch flag decides the kind even when a utility flag comes first.
        QTest::newRow("batch beats utility") << QStringList{program, u"--loginitem-reset"_s, u"--export-audit"_s}
                                             << LaunchKind::batch;
        QTest::newRow("utility beats preview") << QStringList{program, u"--preview-home"_s, u"--loginitem-reset"_s}
                                               << LaunchKind::cliUtility;
        // The prefix alone, with nothing after the dash, already counts as the preview harness.
        QTest::newRow("bare preview prefix") << QStringList{program, u"--preview-"_s} << LaunchKind::previewHarness;
        // Upper case, a "=1" suffix, mixed case or trailing letters each make the flag unknown,
        // and the launch falls back to application.
        QTest::newRow("utility in upper case") << QStringList{program, u"--LOGINITEM-RESET"_s}
                                               << LaunchKind::application;
        QTest::newRow("utility with a suffix") << QStringList{program, u"--loginitem-reset=1"_s}
                                               << LaunchKind::application;
        QTest::newRow("batch flag in another case") << QStringList{program, u"--Export-Audit"_s, u"x"_s}
                                                    << LaunchKind::application;
        QTest::newRow("batch flag with a suffix") << QStringList{program, u"--replay-outboundx"_s}
                                                  << LaunchKind::application;
        // The preview prefix is also matched case-sensitively.
        QTest::newRow("prefix is case-sensitive") << QStringList{program, u"--PREVIEW-x"_s} << LaunchKind::application;
    }

    void kindOfLaunch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(LaunchKind, kind);
        QCOMPARE(launchKind(arguments), kind);
    }

    // Only the CLI utility and preview harness kinds log a plan line; application and batch
    // launches return no line.
    void onlyIdleLaunchesLogAPlan()
    {
        QCOMPARE(launchPlanLine(LaunchKind::cliUtility),
                 u"LaunchPlan: not the app \u2014 CLI utility. No claim, no timer, no polling, no writes."_s);
        QCOMPARE(launchPlanLine(LaunchKind::previewHarness),
                 u"LaunchPlan: not the app \u2014 preview harness. No claim, no timer, no polling, no writes."_s);
        QCOMPARE(launchPlanLine(LaunchKind::application), std::nullopt);
        QCOMPARE(launchPlanLine(LaunchKind::batch), std::nullopt);
    }
};

VELMO_TEST_CLASS(LaunchPlanTest)
#include "launch_plan_test.moc"
