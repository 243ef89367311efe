#include "app_state_harness.h"
#include "manual_clock.h"
#include "test_case.h"

#include "app_state/rules/scan_cadence.h"
#include "app_state/tasks/task_section.h"
#include "app_state/tasks/ui_task.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"
#include "scanner/scanner_service.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Counts the scans that reach the scanner and answers an empty result.
class CountingScanner final : public ScannerService
{
public:
    CountingScanner()
        : ScannerService(std::nullopt)
    {
    }

    QCoro::Task<ScanResult> scan(SupabaseService *, std::optional<QString>, bool, Progress) override
    {
        ++scans;
        co_return ScanResult();
    }

    int scans = 0;
};

QStringList demoLines(qsizetype from)
{
    QStringList lines;
    for (const QString &line : debugLogLines().mid(from)) {
        // Past the time stamp.
        if (line.contains(u"DEMO MODE"_s))
            lines.append(line.mid(line.indexOf(u"] "_s) + 2));
    }
    return lines;
}

} // namespace

// The scan operation for the demonstration account, over the backend's
// stand-ins and without a Messages database.
class DemoScanTest : public TestCase
{
    Q_OBJECT

private:
    std::unique_ptr<AppStateHarness> m_harness;
    CountingScanner *m_scanner = nullptr;

    AppState &state() { return *m_harness->state; }

    void setUp() override
    {
        m_harness = std::make_unique<AppStateHarness>(false);
        QFile::remove(m_harness->messages.path());
        m_scanner = new CountingScanner;
        state().setScanner(m_scanner);
    }

    void tearDown() override { m_harness.reset(); }

    // Signs the demonstration address in, typed in capitals.
    void signInDemo()
    {
        const QString address = demoEmail().toUpper();
        m_harness->auth.addUser(address, u"demo-pass"_s);
        QCoro::waitFor(state().signIn(address, u"demo-pass"_s));
        QVERIFY(state().session().has_value());
    }

private slots:
    void manualScanFillsFixturesAndTouchesNothing()
    {
        signInDemo();
        QVERIFY(state().isDemoAccount());
        const qsizetype requests = m_harness->tables.requests().size();
        const qsizetype logMark = debugLogLines().size();
        QSignalSpy scanning(&state(), &AppState::isScanningChanged);

        QCoro::waitFor(state().scanNow(true));

        QCOMPARE(m_harness->tables.requests().size(), requests);
        QCOMPARE(m_scanner->scans, 0);
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(manualScanLastAtKey)));
        QCOMPARE(scanning.size(), 2);
        QVERIFY(!state().isScanning());
        QCOMPARE(state().pendingItems().size(), 5);
        QCOMPARE(state().velmoTasks().size(), 7);
        QCOMPARE(state().velmoEvents().size(), 4);
        QCOMPARE(state().currentVelmo()->greeting, std::optional(u"Good afternoon, Jules"_s));
        QCOMPARE(state().pendingCount(), 5);
        QCOMPARE(state().lastSuccessfulScanAt(), std::optional(clock().now()));
        QVERIFY(!state().lastScanError());
        QCOMPARE(state().lastScanFound(), std::optional(5));
        QCOMPARE(state().lastScanSummary(), std::optional(u"Caught 5 items."_s));
        QCOMPARE(state().lastScanAt(), state().lastSuccessfulScanAt());
        QCOMPARE(demoLines(logMark),
                 QStringList{u"DEMO MODE: fixtures loaded (manual) — chat.db NOT read, nothing written"_s});

        // A second one runs at once (no cooldown, no note) and finds nothing
        // new: the lists stay as the user left them.
        QList<PendingItem> left = state().pendingItems();
        left.removeFirst();
        state().setPendingItems(left);
        QList<VelmoTask> tasks = state().velmoTasks();
        tasks.first().priority = u"high"_s;
        state().setVelmoTasks(tasks);
        // Stamped with its own time, not the first scan's nor one before it.
        clock().advance(std::chrono::minutes(4));
        QCoro::waitFor(state().scanNow(true));
        QCOMPARE(state().lastScanAt(), std::optional(clock().now()));
        QCOMPARE(state().lastSuccessfulScanAt(), std::optional(clock().now()));
        QCOMPARE(demoLines(logMark).size(), 2);
        QCOMPARE(demoLines(logMark).last(),
                 u"DEMO MODE: nothing new, your changes kept (manual) — chat.db NOT read, nothing written"_s);
        QVERIFY(!state().manualScanNote());
        QCOMPARE(state().pendingItems(), left);
        QCOMPARE(state().velmoTasks(), tasks);
        QCOMPARE(state().lastScanFound(), std::optional(0));
        QCOMPARE(state().lastScanSummary(), std::optional(u"Caught 0 items."_s));
        QCOMPARE(m_harness->tables.requests().size(), requests);
    }

    // Home and the tray panel read the last scan and the day's rows from the
    // state, the tasks tab and the settings read the same state: after a
    // demo scan all of them tell one story, on a weekday as at a weekend
    // (which the week view pools into one group) and at the end of a year.
    void demoScanLeavesOneStoryOnEveryScreen_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::newRow("Thursday") << QDate(2026, 1, 15);
        QTest::newRow("Saturday") << QDate(2026, 1, 17);
        QTest::newRow("Sunday") << QDate(2026, 1, 18);
        QTest::newRow("31 December") << QDate(2026, 12, 31);
    }

    void demoScanLeavesOneStoryOnEveryScreen()
    {
        QFETCH(QDate, today);
        clock().setNow(QDateTime(today, QTime(12, 0), QTimeZone::utc()));
        signInDemo();
        QVERIFY(!state().lastScanStatusLine());
        QCoro::waitFor(state().scanNow(false));

        // The footer's line, not "No scan yet.", at the moment the settings
        // call the last successful scan.
        QCOMPARE(state().lastScanStatusLine(), std::optional(u"Last scan 12:00 PM · 5 actionable"_s));
        QCOMPARE(state().lastScanAt(), std::optional(clock().now()));

        // The tasks tab's rows due today, in whichever group the day is.
        QList<UITask> rows;
        for (const VelmoTask &task : state().velmoTasks())
            rows.append(UITask::fromVelmoTask(task));
        QStringList tasksTab;
        for (const TaskSection &section : TaskSection::buildAll(rows, clock().now(), TaskViewPrefs::weekView(),
                                                                TaskViewPrefs::weekStart())) {
            for (const UITask &row : section.tasks) {
                if (row.due && row.due->toTimeZone(clock().timeZone()).date() == today)
                    tasksTab.append(row.title);
            }
        }
        QStringList dueToday;
        for (const UITask &row : state().todayTaskRows())
            dueToday.append(row.title);
        QCOMPARE(dueToday, QStringList{u"Review insurance renewal"_s});
        QCOMPARE(tasksTab, dueToday);
    }

    // The planning tools show for the demonstration account without the
    // switch being stored, and only while it is signed in.
    void demoAccountReadsThePlanningSwitchOn()
    {
        QVERIFY(!state().chiefOfStaffEnabled());
        signInDemo();
        QVERIFY(state().chiefOfStaffEnabled());
        QVERIFY(!VelmoSettings::load().chiefOfStaffEnabled);
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(settingsDefaultsKey)));

        QCoro::waitFor(state().signOut());
        QVERIFY(!state().chiefOfStaffEnabled());
        m_harness->signIn();
        QVERIFY(!state().chiefOfStaffEnabled());
        VelmoSettings settings = VelmoSettings::load();
        settings.chiefOfStaffEnabled = true;
        VelmoSettings::save(settings);
        QVERIFY(state().chiefOfStaffEnabled());
    }

    // A timer tick reaches the demo scan although no Messages database
    // exists: the demonstration account needs no access to it.
    void timerTickRunsAScheduledDemoScan()
    {
        signInDemo();
        const qsizetype logMark = debugLogLines().size();
        const ScanCadence cadence = VelmoSettings::load().scanCadence;
        QCoro::waitFor(state().scheduledScanTick(scanCadenceMinutes(cadence), cadence));
        QCOMPARE(demoLines(logMark),
                 QStringList{u"DEMO MODE: fixtures loaded (scheduled) — chat.db NOT read, nothing written"_s});
        QVERIFY(!state().needsFDA());
        QCOMPARE(m_scanner->scans, 0);

        state().setNeedsFDA(true);
        QCoro::waitFor(state().recheckFullDiskAccess());
        QVERIFY(!state().needsFDA());
    }

    void otherAccountsScanAsBefore()
    {
        const qsizetype logMark = debugLogLines().size();
        // Signed out: never the demonstration account.
        QVERIFY(!state().isDemoAccount());
        QCoro::waitFor(state().scanNow(true));
        QCOMPARE(m_scanner->scans, 1);

        DefaultsStore::standard().remove(QLatin1String(manualScanLastAtKey));
        m_harness->signIn();
        QVERIFY(!state().isDemoAccount());
        QCoro::waitFor(state().scanNow(true));
        QCOMPARE(m_scanner->scans, 2);
        QVERIFY(DefaultsStore::standard().contains(QLatin1String(manualScanLastAtKey)));
        QVERIFY(!state().lastScanSummary().value_or(QString()).contains(u"Caught 5"_s));
        QVERIFY(demoLines(logMark).isEmpty());
    }
};

VELMO_TEST_CLASS(DemoScanTest)

} // namespace velmo::test

#include "demo_scan_test.moc"
