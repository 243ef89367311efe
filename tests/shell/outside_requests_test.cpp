/*
 * Tests how an AppDelegate reacts to requests that come from outside it: notification taps,
 * open-main posts, links passed to UrlRouter, queued handoff commands and links given at launch.
 * Most tests build a Harness, whose window and scan hooks only append to a step list, and then
 * compare that list with the steps they expect. Tests that use QTRY_ wait for work the delegate
 * leaves to the event loop, while plain QCOMPARE checks show what happened at once. The last test
 * uses the default hooks and checks the real main window instead.
 */
#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "mac/mac_handoff.h"
#include "shell/app_delegate.h"
#include "shell/requests/open_main_center.h"
#include "shell/requests/outside_requests.h"
#include "shell/requests/url_router.h"
#include "shell/windows/shell_windows.h"
#include "shell/launch/single_instance.h"

#include "manual_clock.h"
#include "recording_notifier.h"
#include "test_case.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A delegate whose window and scan note what they did.
struct Harness
{
    // Holds one entry per hook call, in call order: "window <tab>" for each show and "scan" for
    // each scan.
    QStringList steps;
    // Built from hooks(), whose lambdas capture this; steps is declared first, so it is
    // constructed before the delegate can call any hook.
    AppDelegate delegate{LaunchKind::application, {u"velmo"_s}, nullptr, hooks()};

    AppDelegate::Hooks hooks()
    {
        // Starting from the default hooks keeps every other hook as it is and overrides only these
        // two.
        AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
        // Records the tab selected when the window is shown, so a test can tell which tab a
        // request chose.
        hooks.showMainWindow = [this](AppDelegate &d) { steps.append(u"window "_s + rawValue(d.appState().selectedMainTab())); };
        // Finishes at once after recording, so a test sees "scan" as soon as the coroutine has
        // been started.
        hooks.scanNow = [this](AppState &) -> QCoro::Task<> {
            steps.append(u"scan"_s);
            co_return;
        };
        return hooks;
    }
};

} // namespace

class OutsideRequestsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // As the expected column shows, only an exact link naming a tab selects it; a trailing slash,
    // a query or no link at all gives home.
    void notificationTapsOpenTheirTab_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<MainTab>("tab");
        QTest::newRow("tasks") << std::optional(u"velmo://tasks"_s) << MainTab::tasks;
        QTest::newRow("review") << std::optional(u"velmo://review"_s) << MainTab::review;
        QTest::newRow("trailing slash") << std::optional(u"velmo://review/"_s) << MainTab::home;
        QTest::newRow("query") << std::optional(u"velmo://tasks?x=1"_s) << MainTab::home;
        QTest::newRow("none") << std::optional<QString>() << MainTab::home;
    }
    void notificationTapsOpenTheirTab()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(MainTab, tab);
        Harness harness;
        // Calendar appears in no expected row, so a link that left the tab alone could not pass by
        // accident.
        harness.delegate.appState().setSelectedMainTab(MainTab::calendar);
        harness.delegate.openMainWindowForLink(link);
        // Exactly one step is expected: a single window show per link.
        QCOMPARE(harness.steps, QStringList{u"window "_s + rawValue(tab)});
    }

    // Taps reach the window through the notifier; a "url" that is not a
    // text opens home.
    void tapsOnNotificationsOpenTheWindow()
    {
        test::RecordingNotifier notifier;
        Harness harness;
        installNotificationTaps(harness.delegate);
        // Each tap hands its payload to the handler that installNotificationTaps registered with
        // the notifier.
        notifier.tap({{u"url"_s, u"velmo://tasks"_s}});
        // Here "url" holds a list rather than a text, which gives home in the second step.
        notifier.tap({{u"url"_s, QStringList{u"velmo://tasks"_s}}});
        QCOMPARE(harness.steps, (QStringList{u"window tasks"_s, u"window home"_s}));
        // Clears the static tap handler, which otherwise would still reach this test's delegate
        // after it is destroyed.
        Notifier::setTapHandler({});
    }

    // The popover's and the menu's request, as the delegate observes it.
    void openMainRequestsNameATabOrKeepIt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("tab");
        QTest::newRow("settings") << u"settings"_s << u"settings"_s;
        QTest::newRow("none") << QString() << u"calendar"_s;
        QTest::newRow("empty") << u""_s << u"calendar"_s;
        QTest::newRow("names no tab") << u"nope"_s << u"calendar"_s;
    }
    void openMainRequestsNameATabOrKeepIt()
    {
        QFETCH(QString, request);
        QFETCH(QString, tab);
        Harness harness;
        // Subscribes the delegate to OpenMainCenter posts, the same way the default launch path
        // does.
        AppDelegate::defaultHooks().observeOpenMain(harness.delegate);
        harness.delegate.appState().setSelectedMainTab(MainTab::calendar);
        OpenMainCenter::shared().post(request);
        // The post does not show the window straight away; QTRY_COMPARE then waits for the event
        // loop to deliver it.
        QVERIFY(harness.steps.isEmpty());
        QTRY_COMPARE(harness.steps, QStringList{u"window "_s + tab});
    }

    void openMainRequestThatIsNotATextKeepsTheTab()
    {
        Harness harness;
        harness.delegate.appState().setSelectedMainTab(MainTab::calendar);
        // A QVariant holding an int, where a text is expected, keeps the selected tab.
        harness.delegate.handleOpenMainNotification(QVariant(4));
        QTRY_COMPARE(harness.steps, QStringList{u"window calendar"_s});
    }

    // The import question leaves the program's loop running: handling the
    // link returns at once, and the key is imported only on "OK".
    void importQuestionDoesNotBlock_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("imported");
        // The import is recorded as "path keyId teamId", with the path taken from the %2F-encoded
        // query value.
        QTest::newRow("ok") << int(QMessageBox::Ok) << QStringList{u"/k.p8 K T"_s};
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringList{};
    }
    void importQuestionDoesNotBlock()
    {
        QFETCH(int, button);
        QFETCH(QStringList, imported);
        Harness harness;
        UrlRouter::Targets targets = linkTargets(harness.delegate);
        QStringList seen;
        // Records each import instead of performing it, so the test can check whether it happened.
        targets.importKey = [&seen](const QString &path, const QString &keyId, const QString &teamId) {
            seen.append(u"%1 %2 %3"_s.arg(path, keyId, teamId));
        };
        bool returned = false;
        // Stays empty until the box is seen; it then holds whether handle() had already returned.
        std::optional<bool> returnedBeforeTheAnswer;
        QPointer<QMessageBox> question;
        // Answers the box once it shows: from inside a modal loop when the
        // question blocks, from the test's own waits when it does not.
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // Looks for a visible QMessageBox among the top-level widgets; until one appears,
                // each 5 ms tick does nothing.
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    // Stopping the timer before the click means the box is answered only once.
                    answer.stop();
                    returnedBeforeTheAnswer = returned;
                    question = box;
                    box->button(QMessageBox::StandardButton(button))->click();
                    return;
                }
            }
        });
        answer.start();
        // If handle() ran the box in a blocking loop, the timer would fire inside that loop while
        // returned was still false.
        UrlRouter(targets).handle(u"velmo://import-apns?path=%2Fk.p8&keyId=K&teamId=T"_s);
        returned = true;
        // Asked, answered, and only after the link's handling returned.
        QTRY_VERIFY(returnedBeforeTheAnswer);
        QVERIFY(*returnedBeforeTheAnswer);
        // The box goes once the answer has been acted on.
        QTRY_VERIFY(!question);
        QCOMPARE(seen, imported);
    }

    // The window opens on Review first; the scan starts after the callback.
    void scanCommandOpensReviewThenScans()
    {
        // The command is queued before the delegate exists, as a handoff from outside would leave
        // it.
        MacHandoff::enqueueCommand(u"scan"_s);
        Harness harness;
        harness.delegate.handleIntentCommand();
        // The window is shown synchronously, before the scan.
        QCOMPARE(harness.steps, QStringList{u"window review"_s});
        QTRY_COMPARE(harness.steps, (QStringList{u"window review"_s, u"scan"_s}));
        QVERIFY(!debugLogLines().filter(u"Intent command picked up: scan"_s).isEmpty());
        // Nothing is queued any more, so a second call adds no step even after qWait(0) lets
        // deferred work run.
        harness.delegate.handleIntentCommand();
        QTest::qWait(0);
        QCOMPARE(harness.steps, (QStringList{u"window review"_s, u"scan"_s}));
    }

    void staleCommandIsDroppedSilently()
    {
        MacHandoff::enqueueCommand(u"tasks"_s);
        // The test clock makes the queued command 301 s old, which the delegate treats as stale.
        clock().advance(std::chrono::seconds(301));
        Harness harness;
        const QStringList logBefore = debugLogLines();
        harness.delegate.handleIntentCommand();
        QVERIFY(harness.steps.isEmpty());
        // A stale command leaves no log line at all, unlike an unknown command, but its file is
        // still removed.
        QCOMPARE(debugLogLines(), logBefore);
        QVERIFY(!QFile::exists(MacHandoff::directory() + u"/pending-command.json"_s));
    }

    void unknownCommandIsDiscarded()
    {
        MacHandoff::enqueueCommand(u"bogus"_s);
        Harness harness;
        harness.delegate.handleIntentCommand();
        QVERIFY(harness.steps.isEmpty());
        QVERIFY(!debugLogLines().filter(u"Intent command NOT understood, discarded: bogus"_s).isEmpty());
        QVERIFY(!QFile::exists(MacHandoff::directory() + u"/pending-command.json"_s));
    }

    // A launch opened with links acts on them once it is up; the window opens
    // on the tab the link names.
    void launchLinksOpenTheirTab()
    {
        QStringList steps;
        AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
        hooks.showMainWindow = [&steps](AppDelegate &d) { steps.append(rawValue(d.appState().selectedMainTab())); };
        // Of the two links, "settings" opens the window and the upper-case "TASKS" adds no show,
        // so exactly one step results.
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s, u"velmo://settings"_s, u"velmo://TASKS"_s},
                             nullptr, hooks);
        delegate.appState().setHasOnboardedMac(true);
        // The launch links are acted on within finishLaunching, which is why the check follows
        // without any wait.
        delegate.finishLaunching();
        QCOMPARE(steps, QStringList{u"settings"_s});
    }

    // With the real windows: a link naming a tab opens the closed main
    // window on that tab; before onboarding ends it opens none.
    void tabLinkOpensAClosedMainWindow_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::newRow("onboarded") << true;
        QTest::newRow("onboarding") << false;
    }
    void tabLinkOpensAClosedMainWindow()
    {
        QFETCH(bool, onboarded);
        AppDelegate delegate(LaunchKind::application, {u"velmo"_s}, nullptr, AppDelegate::defaultHooks());
        delegate.appState().setHasOnboardedMac(onboarded);
        QVERIFY(!delegate.windows().mainWindow());

        delegate.openMainWindowForLink(u"velmo://tasks"_s);
        // The tab is selected whether or not onboarding has ended.
        QCOMPARE(delegate.appState().selectedMainTab(), MainTab::tasks);
        QWidget *window = delegate.windows().mainWindow();
        // Only an onboarded delegate has a visible main window afterwards.
        QCOMPARE(window && window->isVisible(), onboarded);
    }
};

VELMO_TEST_CLASS(OutsideRequestsTest)
#include "outside_requests_test.moc"
