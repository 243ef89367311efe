/*
 * Tests the "velmo intent" command-line verbs. It covers the spoken summary built from a widget
 * snapshot, the "whats-my-velmo" answer read back from the snapshot the mac handoff writes, and
 * the command verbs that leave a pending command and start the program. It also covers the usage
 * error for any other argument list. The run helper builds the list "velmo intent <verb>" and
 * passes IntentVerbs::run a launcher callback that counts openings, so each test can check whether
 * the program would have been started. Staleness cases move the test case's clock() instead of
 * waiting.
 */
#include "mac/mac_handoff.h"
#include "shell/requests/intent_verbs.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class IntentVerbsTest : public test::TestCase
{
    Q_OBJECT

    IntentVerbs::Outcome run(const QString &verb, int *opened = nullptr)
    {
        return IntentVerbs::run({u"velmo"_s, u"intent"_s, verb}, [opened] {
            if (opened)
                ++*opened;
        });
    }

private slots:
    void summary_data()
    {
        // Each row pairs a snapshot with the exact sentence spokenSnapshotSummary must return.
        QTest::addColumn<WidgetSnapshot>("snapshot");
        QTest::addColumn<QString>("spoken");
        // A default snapshot still speaks its review part, so zero pending items reads "0 to
        // review."
        QTest::newRow("review part alone") << WidgetSnapshot{} << u"0 to review."_s;
        WidgetSnapshot full;
        full.greeting = u"Good morning"_s;
        full.weatherLine = u"Sunny, 18°"_s;
        full.reviewCount = 4;
        // Five plate entries are given but the expected sentence names only a, b and c, so the
        // summary cuts the plate to its first three items.
        full.plate = {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        // Filled parts are joined with ". " in the order greeting, weather, review count, plate.
        QTest::newRow("full, plate of five")
            << full << u"Good morning. Sunny, 18°. 4 to review. On your plate: a, b, c."_s;
    }
    void summary()
    {
        QFETCH(WidgetSnapshot, snapshot);
        QFETCH(QString, spoken);
        QCOMPARE(IntentVerbs::spokenSnapshotSummary(snapshot), spoken);
    }

    void whatsMyVelmoAnswersFromTheSnapshot()
    {
        // Before any snapshot is written, the verb prints the "missing" problem text followed by a
        // newline.
        QCOMPARE(run(u"whats-my-velmo"_s).out, MacHandoff::problemText(MacHandoff::SnapshotProblem::missing()) + u'\n');

        // Stamping the snapshot with the clock's current time makes it fresh for the first read.
        const QDateTime written = clock().now();
        WidgetSnapshot snapshot;
        snapshot.reviewCount = 2;
        snapshot.updatedAt = written;
        QVERIFY(MacHandoff::writeSnapshot(snapshot));
        const IntentVerbs::Outcome fresh = run(u"whats-my-velmo"_s);
        QCOMPARE(fresh.status, 0);
        // Only reviewCount is set, so the answer holds just the review part plus the trailing
        // newline.
        QCOMPARE(fresh.out, u"2 to review.\n"_s);

        // Thirteen hours after the write the snapshot counts as stale, and the stale problem
        // carries the time it was written.
        clock().setNow(written.addSecs(13 * 3600));
        QCOMPARE(run(u"whats-my-velmo"_s).out, MacHandoff::problemText(MacHandoff::SnapshotProblem::stale(written)) + u'\n');
    }

    void snapshotFromBeforeMidnightIsStale()
    {
        // The snapshot is written one minute before midnight UTC.
        const QDateTime lateEvening(QDate(2026, 3, 2), QTime(23, 59), QTimeZone::utc());
        clock().setNow(lateEvening);
        WidgetSnapshot snapshot;
        snapshot.updatedAt = lateEvening;
        QVERIFY(MacHandoff::writeSnapshot(snapshot));
        // Two minutes later it is a new day, and the snapshot is stale although it is only 120
        // seconds old, so staleness is not judged by age alone.
        clock().setNow(lateEvening.addSecs(120));
        QCOMPARE(run(u"whats-my-velmo"_s).out,
                 MacHandoff::problemText(MacHandoff::SnapshotProblem::stale(lateEvening)) + u'\n');
    }

    // The second write replaces the first: one command is obeyed.
    void commandVerbsLeaveOneCommandAndOpenTheProgram()
    {
        int opened = 0;
        QCOMPARE(run(u"review"_s, &opened).status, 0);
        QCOMPARE(run(u"scan"_s, &opened).status, 0);
        // Both verbs succeed and each one starts the program once.
        QCOMPARE(opened, 2);
        // Only the later "scan" command is pending, and taking it consumes it, so the second take
        // finds nothing.
        QCOMPARE(MacHandoff::takePendingCommand(), std::optional(u"scan"_s));
        QCOMPARE(MacHandoff::takePendingCommand(), std::nullopt);
    }

    void unknownVerbPrintsUsage_data()
    {
        // The rows are an unknown verb, no verb, an extra argument after a known verb, and a known
        // verb in another case.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown") << QStringList{u"velmo"_s, u"intent"_s, u"open"_s};
        QTest::newRow("none") << QStringList{u"velmo"_s, u"intent"_s};
        QTest::newRow("extra") << QStringList{u"velmo"_s, u"intent"_s, u"scan"_s, u"now"_s};
        QTest::newRow("case") << QStringList{u"velmo"_s, u"intent"_s, u"Scan"_s};
    }
    void unknownVerbPrintsUsage()
    {
        QFETCH(QStringList, arguments);
        int opened = 0;
        // run is called directly because the helper always places exactly one verb after "intent".
        const IntentVerbs::Outcome outcome = IntentVerbs::run(arguments, [&opened] { ++opened; });
        // Every bad list gets the usage status and a usage message on the error stream.
        QCOMPARE(outcome.status, IntentVerbs::usageStatus);
        QVERIFY(outcome.err.startsWith(u"usage: velmo intent"_s));
        QCOMPARE(opened, 0);
        // A rejected verb starts nothing and leaves no pending-command file in the handoff
        // directory.
        QVERIFY(!QFile::exists(MacHandoff::directory() + u"/pending-command.json"_s));
    }

    // A command that cannot be written fails the verb without starting the
    // program (a folder in the file's place stops even the superuser).
    void unwritableCommandFails()
    {
        // A directory is created at the path where the pending command file would go, so writing
        // it must fail.
        QVERIFY(QDir().mkpath(MacHandoff::directory() + u"/pending-command.json"_s));
        int opened = 0;
        const IntentVerbs::Outcome outcome = run(u"tasks"_s, &opened);
        // The failed write gives status 1, and the error names the file, while the opened counter
        // stays at zero.
        QCOMPARE(outcome.status, 1);
        QVERIFY(outcome.err.contains(u"pending-command.json"_s));
        QCOMPARE(opened, 0);
    }
};

VELMO_TEST_CLASS(IntentVerbsTest)
#include "intent_verbs_test.moc"
