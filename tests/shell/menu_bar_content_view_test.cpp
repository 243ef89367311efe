/*
 * Tests the tray popover and the free functions behind its lines. The status, plate and
 * sleep-notice functions are checked directly. In the sleep notice, the cadence and the age of the
 * last scan decide whether a notice appears, and an injected predicate decides between the asleep
 * and stalled wording. The view tests drive AppState setters and watch the labels, badge, access
 * card and scan button follow. recordingActions records the steps the popover takes each time it
 * is shown, so tests can assert their order and check that hiding it stops the steps still
 * waiting.
 */
#include "app_state/state/app_state.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/power/sleep_watcher.h"
#include "platform/defaults_store.h"
#include "screens/common/components/velmo_badge.h"
#include "shell/windows/menu_bar_content_view.h"
#include "shell/windows/menu_bar_texts.h"
#include "shell/requests/open_main_center.h"

#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Fixed answers for the "slept since the last scan" predicate, so notice thresholds can be tested
// apart from the sleep records.
bool neverSlept(const std::optional<QDateTime> &, const QDateTime &)
{
    return false;
}

bool slept(const std::optional<QDateTime> &, const QDateTime &)
{
    return true;
}

// Recorders for the calls the popover makes, in order.
ShellActions recordingActions(AppState &state, QStringList &calls)
{
    ShellActions actions = ShellActions::forState(state);
    auto note = [&calls](QString name) {
        return [&calls, name]() -> QCoro::Task<> {
            calls << name;
            co_return;
        };
    };
    actions.refreshPendingCount = note(u"pending count"_s);
    actions.loadOwnTasksAndEvents = note(u"own tasks"_s);
    actions.refreshAppleItems = note(u"apple items"_s);
    actions.scanNow = note(u"scan"_s);
    actions.stampLastUserOpen = [&calls](const QDateTime &) { calls << u"stamp"_s; };
    // The resume recorder also clears the pause, so a later show finds scanning running and must
    // skip this step.
    actions.resumeScanningIfPaused = [&calls, &state](QString reason) -> QCoro::Task<> {
        calls << u"resume "_s + reason;
        state.setScanPaused(false);
        co_return;
    };
    // No rows today, so the plate line reads "0 items".
    actions.todayTaskRows = [] { return 0; };
    return actions;
}

// The start of the stalled wording, as opposed to the asleep wording.
const QString stalledNotice = u"Velmo hasn't scanned recently."_s;

} // namespace

// The tray popover: its lines, its card, its commands and its on-open steps.
class MenuBarContentViewTest : public TestCase
{
    Q_OBJECT

private slots:
    void lines()
    {
        // Without a last scan the line says "No scan yet"; with one it shows the time on a 12-hour
        // clock.
        QCOMPARE(menuBarStatusLine(std::nullopt, 0), u"No scan yet \u00b7 0 to review"_s);
        const QDateTime morning(QDate(2026, 1, 15), QTime(9, 5), QTimeZone::utc());
        QCOMPARE(menuBarStatusLine(morning, 3), u"Last scan: 9:05 AM \u00b7 3 to review"_s);
        // A count of 1 takes the singular "item", while 0 takes the plural.
        QCOMPARE(menuBarPlateLine(1), u"On your plate today: 1 item"_s);
        QCOMPARE(menuBarPlateLine(0), u"On your plate today: 0 items"_s);
    }

    void sleepNoticeThresholds_data()
    {
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<bool>("notice");
        // The 15-minute cadence tips into a notice between 34 and 35 minutes.
        QTest::newRow("15 min, 34 min ago") << ScanCadence::every15Min << 34 << false;
        QTest::newRow("15 min, 35 min ago") << ScanCadence::every15Min << 35 << true;
        // At 119 minutes the hourly cadence still shows no notice.
        QTest::newRow("hourly, 119 min ago") << ScanCadence::hourly << 119 << false;
        // For three scans a day the cut lies between 17 and 17.5 hours.
        QTest::newRow("thrice, 17 h ago") << ScanCadence::thrice << 17 * 60 << false;
        QTest::newRow("thrice, 17.5 h ago") << ScanCadence::thrice << 17 * 60 + 30 << true;
        // A last scan 60 minutes in the future gives a negative age and no notice.
        QTest::newRow("last scan in the future") << ScanCadence::every15Min << -60 << false;
    }
    void sleepNoticeThresholds()
    {
        QFETCH(ScanCadence, cadence);
        QFETCH(int, minutesAgo);
        QFETCH(bool, notice);
        const QDateTime now = clock().now();
        QCOMPARE(menuBarSleepNotice(cadence, now.addSecs(-60 * minutesAgo), now, &neverSlept).has_value(), notice);
        // With no scan at all a notice appears at any cadence, and its wording follows the sleep
        // predicate.
        QVERIFY(menuBarSleepNotice(cadence, std::nullopt, now, &neverSlept)->startsWith(stalledNotice));
        QVERIFY(menuBarSleepNotice(cadence, std::nullopt, now, &slept)->startsWith(u"Your computer was asleep"_s));
    }

    // Asleep after the last scan: the asleep notice while the wake is recent.
    void sleepNoticeFollowsTheWake()
    {
        const QDateTime now = clock().now();
        const QDateTime lastScan = now.addSecs(-3600);
        DefaultsStore &defaults = DefaultsStore::standard();
        // The computer slept 30 minutes ago and woke 10 minutes ago, both after the scan an hour
        // ago.
        defaults.setValue(QString::fromLatin1(SleepWatcher::lastSleptAtKey), now.addSecs(-1800));
        defaults.setValue(QString::fromLatin1(SleepWatcher::lastWokeAtKey), now.addSecs(-600));
        // With that wake, SleepWatcher::sleptRecently picks the asleep wording.
        QVERIFY(menuBarSleepNotice(ScanCadence::every15Min, lastScan, now, &SleepWatcher::sleptRecently)
                    ->startsWith(u"Your computer was asleep"_s));
        // Moving the wake to 20 minutes ago makes it no longer recent, and the stalled wording
        // returns.
        defaults.setValue(QString::fromLatin1(SleepWatcher::lastWokeAtKey), now.addSecs(-1200));
        QVERIFY(menuBarSleepNotice(ScanCadence::every15Min, lastScan, now, &SleepWatcher::sleptRecently)
                    ->startsWith(stalledNotice));
    }

    void newcomerSeesNoScanAndTheAccessCard()
    {
        AppState state;
        // A newcomer lacks disk access, so the access card shows.
        state.setNeedsFDA(true);
        QStringList calls;
        MenuBarContentView view(state, recordingActions(state, calls));
        view.show();
        // The popover's width is fixed.
        QCOMPARE(view.width(), MenuBarContentView::fixedWidth);
        QCOMPARE(view.statusLabel()->text(), u"No scan yet \u00b7 0 to review"_s);
        // With no scan yet the stalled notice is visible.
        QVERIFY(view.sleepNoticeLabel()->isVisible());
        QVERIFY(view.sleepNoticeLabel()->text().startsWith(stalledNotice));
        QCOMPARE(view.plateLabel()->text(), u"On your plate today: 0 items"_s);
        // The badge stays hidden at zero pending items and appears with the count once items
        // arrive.
        QVERIFY(!view.badge()->isVisible());
        QVERIFY(view.accessCard()->isVisible());
        saveWidgetArtifact(&view, u"popover_newcomer"_s);

        state.setNeedsFDA(false);
        QVERIFY(!view.accessCard()->isVisible());
        state.setPendingCount(12);
        QVERIFY(view.badge()->isVisible());
        QCOMPARE(view.badge()->count(), 12);
    }

    void scanningDisablesTheScanButton()
    {
        AppState state;
        QStringList calls;
        MenuBarContentView view(state, recordingActions(state, calls));
        view.show();
        QVERIFY(view.scanButton()->isEnabled());
        // The button invokes the scanNow action.
        view.scanButton()->click();
        QVERIFY(calls.contains(u"scan"_s));

        // While a scan runs, the button is disabled, reads "Scanning…" and the progress bar shows.
        state.setIsScanning(true);
        QCOMPARE(view.scanButton()->text(), u"Scanning\u2026"_s);
        QVERIFY(!view.scanButton()->isEnabled());
        QVERIFY(view.progress()->isVisible());
        state.setScanProgress(u"12/40"_s);
        // Progress text is appended in parentheses and dropped when scanning ends.
        QCOMPARE(view.scanButton()->text(), u"Scanning\u2026 (12/40)"_s);
        state.setIsScanning(false);
        QCOMPARE(view.scanButton()->text(), u"Scan now"_s);
        QVERIFY(!view.progress()->isVisible());
    }

    // The state's own scan, wired as a scheduled one: no cooldown and no
    // activity stamp from the popover's button.
    void scanButtonStartsAScheduledScan()
    {
        AppState state;
        QList<bool> manual;
        // The runner records the manual flag each scan is started with.
        state.setDemoScanRunner([&manual](AppState &, bool flag) -> QCoro::Task<bool> {
            manual.append(flag);
            co_return true;
        });
        MenuBarContentView view(state, ShellActions::forState(state));
        view.scanButton()->click();
        // The popover's button starts the scan with the flag false, and no manual scan cooldown
        // stamp is written.
        QTRY_COMPARE(manual, QList<bool>{false});
        QVERIFY(!DefaultsStore::standard().contains(u"manualScan.lastAt.v1"_s));
    }

    void openAndSettingsPostTheOpenRequest()
    {
        AppState state;
        QStringList calls;
        MenuBarContentView view(state, recordingActions(state, calls));
        QSignalSpy spy(&OpenMainCenter::shared(), &OpenMainCenter::velmoOpenMain);
        view.openButton()->click();
        view.settingsButton()->click();
        QCOMPARE(spy.count(), 2);
        // Open posts the request with a null string, and Settings posts it with "settings".
        QVERIFY(spy.at(0).at(0).toString().isNull());
        QCOMPARE(spy.at(1).at(0).toString(), u"settings"_s);
    }

    void openingStampsLiftsThePauseThenRefreshes()
    {
        AppState state;
        state.setScanPaused(true);
        QStringList calls;
        MenuBarContentView view(state, recordingActions(state, calls));
        view.show();
        // On the first show the popover stamps the user's visit, resumes the paused scanning with
        // the reason "mac_open", then runs the three refresh steps in order.
        QCOMPARE(calls, (QStringList{u"stamp"_s, u"resume mac_open"_s, u"pending count"_s, u"own tasks"_s,
                                     u"apple items"_s}));
        calls.clear();
        view.hide();
        view.show();
        // On the next show the pause is already lifted, so the resume step is skipped.
        QCOMPARE(calls, (QStringList{u"stamp"_s, u"pending count"_s, u"own tasks"_s, u"apple items"_s}));
    }

    // Closing the popover while a refresh waits stops the steps after it.
    void closingMidRefreshStopsTheSteps()
    {
        AppState state;
        QStringList calls;
        ShellActions actions = recordingActions(state, calls);
        // gate only supplies the signal the first refresh step waits on.
        AppState gate; // any object with a public signal
        actions.refreshPendingCount = [&calls, &gate]() -> QCoro::Task<> {
            calls << u"pending count"_s;
            // The step suspends until the gate's toast changes.
            co_await qCoro(&gate, &AppState::taskToastChanged);
        };
        MenuBarContentView view(state, actions);
        view.show();
        // The popover is hidden while the first refresh step is suspended.
        view.hide();
        gate.setTaskToast(u"released"_s);
        QCoreApplication::processEvents();
        // Released after the hide, the refresh runs no later steps: only the stamp and the pending
        // count are recorded.
        QCOMPARE(calls, (QStringList{u"stamp"_s, u"pending count"_s}));

        // Left open, the same wait goes on to the later steps.
        calls.clear();
        // This time the popover stays shown while the step waits.
        view.show();
        gate.setTaskToast(u"released again"_s);
        QCoreApplication::processEvents();
        // The release lets this refresh go on through the remaining steps.
        QCOMPARE(calls, (QStringList{u"stamp"_s, u"pending count"_s, u"own tasks"_s, u"apple items"_s}));
    }
};

VELMO_TEST_CLASS(MenuBarContentViewTest)

#include "menu_bar_content_view_test.moc"
