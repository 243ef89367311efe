/*
 * Tests the main window's view and the ShellWindows object that owns the main, settings and
 * welcome windows. recordingActions replaces the shell's refresh and routing actions with
 * recorders, so each test can check which loads ran and in what order without touching real data.
 * It covers the tab bar and the review badge, and the password recovery screen that hides the tabs
 * and holds back the routing question. It also covers the text-size scaling, window reuse and the
 * activation policy, the Ctrl+Comma and Ctrl+Q shortcuts, the welcome and onboarding flow, and the
 * planning sheets on the home screen. Tests drive AppState setters and watch the widgets follow.
 */
#include "app_state/state/app_state.h"
#include "foundation/build/build_settings.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/planning/delegation_view.h"
#include "screens/planning/status_query_view.h"
#include "screens/planning/week_plan_view.h"
#include "screens/planning/weekly_recap_view.h"
#include "screens/review/mac_home_view.h"
#include "screens/settings/text_size/font_scale.h"
#include "screens/settings/text_size/font_scale_root.h"
#include "screens/settings/text_size/font_size_setting.h"
#include "screens/settings/onboarding/mac_onboarding_view.h"
#include "screens/settings/sign_in/mac_password_reset_view.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_view.h"
#include "shell/windows/main_window_screens.h"
#include "shell/windows/main_window_view.h"
#include "shell/windows/shell_windows.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Records one answerAskRoute call: the id of the question shown and whether the user chose Velmo's
// own lists.
struct Routed
{
    QUuid id;
    bool ownLists;
};

// Starts from the state's real actions and swaps each load step for a recorder that appends its
// name to calls in the order the shell invokes it. The recorders capture calls by reference, so
// the list must outlive the returned actions. When routed is null, route answers are accepted and
// dropped.
ShellActions recordingActions(AppState &state, QStringList &calls, QList<Routed> *routed = nullptr)
{
    ShellActions actions = ShellActions::forState(state);
    // note builds a coroutine that records its name and finishes at once, so awaited steps
    // complete without suspending.
    auto note = [&calls](QString name) {
        return [&calls, name]() -> QCoro::Task<> {
            calls << name;
            co_return;
        };
    };
    actions.loadPendingItems = note(u"pending items"_s);
    actions.loadLatestDigest = note(u"digest"_s);
    actions.refreshPendingCount = note(u"pending count"_s);
    actions.loadOwnTasksAndEvents = note(u"own tasks"_s);
    actions.refreshAppleItems = note(u"apple items"_s);
    actions.refreshHomeWeather = note(u"weather"_s);
    // The snapshot save is a plain callback rather than a coroutine, so it gets its own recorder.
    actions.saveWidgetSnapshot = [&calls] { calls << u"snapshot"_s; };
    actions.answerAskRoute = [routed](AskRoute shown, bool ownLists) -> QCoro::Task<> {
        if (routed)
            routed->append({shown.id, ownLists});
        co_return;
    };
    return actions;
}

// Each question gets a fresh UUID so a test can tell which of two questions was answered.
AskRoute question(const QString &category)
{
    AskRoute route;
    route.id = QUuid::createUuid();
    route.category.name = category;
    return route;
}

// The exact order of steps one opening of the main window runs; the reuse test expects this list
// twice.
const QStringList oneRefresh{u"pending items"_s, u"digest"_s,  u"pending count"_s, u"own tasks"_s,
                             u"apple items"_s,   u"weather"_s, u"snapshot"_s};

} // namespace

// The main window's view and the windows the delegate keeps.
class MainWindowTest : public TestCase
{
    Q_OBJECT

protected:
    // The home screen loads the state's data (the weather among it) when
    // shown, and that work would outlive a test about the window's frame:
    // the window starts on a tab without loads.
    void setUp() override { DefaultsStore::standard().setValue(QLatin1String(AppState::lastTabKey), u"review"_s); }

private slots:
    void routeTitles_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("apple");
        QTest::addColumn<QString>("velmo");
        // Only the exact category "Calendar" maps the first button to "Calendar"; every other
        // name, including "calendar" in lower case, maps to "Reminders".
        QTest::newRow("calendar") << u"Calendar"_s << u"Calendar"_s << u"Velmo Calendar"_s;
        QTest::newRow("to-do") << u"To-Do"_s << u"Reminders"_s << u"Velmo To-Do"_s;
        QTest::newRow("another name") << u"Errands"_s << u"Reminders"_s << u"Velmo Errands"_s;
        // The second title is "Velmo " followed by the category exactly as given.
        QTest::newRow("case differs") << u"calendar"_s << u"Reminders"_s << u"Velmo calendar"_s;
    }
    void routeTitles()
    {
        QFETCH(QString, category);
        // routeButtonTitles returns a pair of titles, unpacked here as the first and second route
        // buttons.
        const auto [apple, velmo] = routeButtonTitles(category);
        QTEST(apple, "apple");
        QTEST(velmo, "velmo");
    }

    void tabsBadgeAndMinimumSize()
    {
        AppState state;
        QStringList calls;
        MainWindowView view(state, recordingActions(state, calls));
        // The view is resized below its minimum, and the minimum of 640 by 520 still holds.
        view.resize(300, 200);
        QCOMPARE(view.minimumSize(), QSize(640, 520));
        QStringList titles;
        for (int i = 0; i < view.tabs()->count(); ++i)
            titles << view.tabs()->tabText(i);
        // The tab titles run in MainTab order, which later lines rely on when they index tabs with
        // int(MainTab::…).
        QCOMPARE(titles, (QStringList{u"Velmo"_s, u"Review"_s, u"Tasks"_s, u"Calendar"_s, u"Settings"_s}));
        view.show();
        QVERIFY(!view.reviewBadge()->isVisible());
        QTabBar *bar = view.tabs()->tabBar();
        // With no pending items the badge is not installed as the review tab's right-side button
        // at all.
        QVERIFY(!bar->tabButton(int(MainTab::review), QTabBar::RightSide));
        // A positive count installs the badge on the tab and shows that number.
        state.setPendingCount(12);
        QCOMPARE(bar->tabButton(int(MainTab::review), QTabBar::RightSide), view.reviewBadge());
        QVERIFY(view.reviewBadge()->isVisible());
        QCOMPARE(view.reviewBadge()->count(), 12);
        saveWidgetArtifact(&view, u"main_window_badge"_s);
        // A negative count removes the badge again, as zero does.
        state.setPendingCount(-1);
        QVERIFY(!bar->tabButton(int(MainTab::review), QTabBar::RightSide));
        QVERIFY(!view.reviewBadge()->isVisible());

        // Selecting a tab in the widget updates the state and persists the tab under
        // "mac.lastTab"; the next lines check the reverse direction.
        view.tabs()->setCurrentIndex(int(MainTab::tasks));
        QCOMPARE(state.selectedMainTab(), MainTab::tasks);
        QCOMPARE(DefaultsStore::standard().value(u"mac.lastTab"_s).toString(), u"tasks"_s);
        state.setSelectedMainTab(MainTab::calendar);
        QCOMPARE(view.tabs()->currentIndex(), int(MainTab::calendar));
        saveWidgetArtifact(&view, u"main_window"_s);
    }

    void recoveryHidesTabsAndTheQuestion()
    {
        AppState state;
        QStringList calls;
        MainWindowView view(state, recordingActions(state, calls));
        view.show();
        // The question arrives while recovery is on, so its dialog must wait.
        state.setSelectedMainTab(MainTab::review);
        state.setIsPasswordRecovery(true);
        state.setAskRoute(question(u"To-Do"_s));
        // While recovery runs, the recovery screen replaces the tabs and no route dialog opens.
        QVERIFY(view.recoveryScreen()->isVisible());
        QVERIFY(!view.tabs()->isVisible());
        QVERIFY(!view.routeDialog());
        // When recovery ends, the tabs return on the tab selected before, and the held question's
        // dialog now opens.
        state.setIsPasswordRecovery(false);
        QVERIFY(view.tabs()->isVisible());
        QCOMPARE(view.tabs()->currentIndex(), int(MainTab::review));
        QVERIFY(view.routeDialog());
    }

    void aDestinationRoutesTheShownQuestionOnce()
    {
        AppState state;
        QStringList calls;
        QList<Routed> routed;
        MainWindowView view(state, recordingActions(state, calls, &routed));
        view.show();
        // The first question is shown, then replaced by the second before any answer.
        state.setAskRoute(question(u"To-Do"_s));
        // A new question replaces the open one.
        const AskRoute shown = question(u"Calendar"_s);
        state.setAskRoute(shown);
        QVERIFY(view.routeDialog());
        // Button 0 carries the first title from routeButtonTitles and button 1 the "Velmo …"
        // title.
        QCOMPARE(view.routeButton(0)->text(), u"Calendar"_s);
        QCOMPARE(view.routeButton(1)->text(), u"Velmo Calendar"_s);
        // Choosing the Velmo destination answers exactly once, with the replacing question's id
        // and ownLists set.
        view.routeButton(1)->click();
        QCOMPARE(routed.size(), 1);
        QCOMPARE(routed.first().id, shown.id);
        QVERIFY(routed.first().ownLists);
        // Answering clears the state's question and closes the dialog.
        QVERIFY(!state.askRoute());
        QVERIFY(!view.routeDialog());
    }

    void cancelOrClosingRoutesNothing()
    {
        AppState state;
        QStringList calls;
        QList<Routed> routed;
        MainWindowView view(state, recordingActions(state, calls, &routed));
        view.show();
        state.setAskRoute(question(u"To-Do"_s));
        // Button 2 dismisses the question, as rejecting the dialog does; both clear the state's
        // question without calling answerAskRoute.
        view.routeButton(2)->click();
        QVERIFY(!state.askRoute());
        state.setAskRoute(question(u"To-Do"_s));
        view.routeDialog()->reject();
        QVERIFY(!state.askRoute());
        QVERIFY(routed.isEmpty());
    }

    // Each recovery shows a new screen with empty fields.
    void eachRecoveryStartsEmpty()
    {
        AppState state;
        QStringList calls;
        MainWindowView view(state, recordingActions(state, calls));
        view.show();
        state.setIsPasswordRecovery(true);
        // qobject_cast yields null if the recovery screen is not the password reset view, which
        // the next check catches.
        auto *first = qobject_cast<MacPasswordResetView *>(view.recoveryScreen());
        QVERIFY(first && first->isVisible());
        // Partly typed text is left in both fields before recovery ends.
        first->passwordField()->setText(u"half typed"_s);
        first->confirmField()->setText(u"half"_s);
        state.setIsPasswordRecovery(false);
        QVERIFY(view.tabs()->isVisible());

        state.setIsPasswordRecovery(true);
        // A second recovery gives a screen whose password and confirm fields are empty and whose
        // mismatch note is hidden.
        auto *next = qobject_cast<MacPasswordResetView *>(view.recoveryScreen());
        QVERIFY(next && next->isVisible());
        QVERIFY(next->passwordField()->text().isEmpty());
        QVERIFY(next->confirmField()->text().isEmpty());
        QVERIFY(!next->mismatchNote()->isVisible());
    }

    // The stepper's step reaches the open main window's text at once, plain
    // and styled labels alike, without rebuilding it.
    void textSizeScalesTheMainWindow()
    {
        // The application font is saved and set to 10 pt so sizes at the default step are known;
        // it is restored at the end.
        const QFont appFont = QApplication::font();
        QFont desktop = appFont;
        desktop.setPointSizeF(10);
        QApplication::setFont(desktop);
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        // Opening through ShellWindows wraps the main view in a FontScaleRoot, which the later
        // steps scale.
        windows.openMainWindow(int(MainTab::review));
        QWidget *window = windows.mainWindow();
        auto *root = window->findChild<FontScaleRoot *>();
        QVERIFY(root);
        QWidget *content = root->content();
        QVERIFY(qobject_cast<MainWindowView *>(content));

        QLabel *plain = nullptr;
        QLabel *styled = nullptr;
        // The plain label has no text style and no font of its own, so it follows the application
        // font; the styled label carries a text style.
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (!plain && !hasTextStyle(label) && !label->testAttribute(Qt::WA_SetFont))
                plain = label;
            if (!styled && hasTextStyle(label))
                styled = label;
        }
        QVERIFY(plain && styled);
        // At the default step the plain label keeps the 10 pt application size.
        QCOMPARE(plain->font().pointSizeF(), 10.0);
        const qreal styledAtDefault = styled->font().pointSizeF();
        saveWidgetArtifact(window, u"main_window_text_step_3"_s);

        FontSizeSetting stepper;
        // One click on the stepper's plus stores step 4 under "ui.fontScale", one above the
        // default step 3 named in the first artifact.
        QTest::mouseClick(stepper.plusButton(), Qt::LeftButton);
        QCOMPARE(DefaultsStore::standard().value(u"ui.fontScale"_s), QVariant(4));
        // The same content widget stays in place, so scaling changes fonts without rebuilding the
        // view.
        QCOMPARE(root->content(), content);
        // Step 4 turns 10 pt into 11 pt, and the styled label grows by the same factor of 1.1.
        QCOMPARE(plain->font().pointSizeF(), 11.0);
        QCOMPARE(styled->font().pointSizeF(), styledAtDefault * 1.1);

        // Step 6 gives 13.5 pt and step 1 gives 8.5 pt from the same 10 pt base.
        FontScale::shared().setStep(6);
        QCOMPARE(plain->font().pointSizeF(), 13.5);
        // Posted layout requests are delivered first so each artifact shows the relaid window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveWidgetArtifact(window, u"main_window_text_step_6"_s);
        FontScale::shared().setStep(1);
        QCOMPARE(plain->font().pointSizeF(), 8.5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveWidgetArtifact(window, u"main_window_text_step_1"_s);
        window->close();
        QApplication::setFont(appFont);
    }

    void openingTwiceKeepsOneWindowAndRefreshesTwice()
    {
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        // With no window open the policy is accessory.
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::accessory);
        windows.openMainWindow(int(MainTab::review));
        QWidget *first = windows.mainWindow();
        // A second open with keepTab reuses the existing window but runs the whole refresh again,
        // so calls holds the list twice.
        windows.openMainWindow(ShellWindows::keepTab);
        QCOMPARE(windows.mainWindow(), first);
        QCOMPARE(calls, oneRefresh + oneRefresh);
        QCOMPARE(state.selectedMainTab(), MainTab::review);
        // While a main window is open the policy is regular.
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::regular);
        QVERIFY(first->isVisible());

        // Closing drops the window, returns the policy to accessory and saves the frame under
        // frameKey.
        first->close();
        QVERIFY(!windows.mainWindow());
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::accessory);
        QVERIFY(!DefaultsStore::standard().value(QLatin1String(ShellWindows::frameKey)).toByteArray().isEmpty());

        // The next window keeps the tab the state holds.
        windows.openMainWindow(ShellWindows::keepTab);
        // After a close, opening creates a new window object rather than reviving the old one.
        QVERIFY(windows.mainWindow() && windows.mainWindow() != first);
        QCOMPARE(state.selectedMainTab(), MainTab::review);
    }

    void settingsTabAndCtrlCommaWindow()
    {
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        windows.openMainWindow(int(MainTab::review));
        QWidget *main = windows.mainWindow();
        auto *tab = qobject_cast<SettingsView *>(main->findChild<QTabWidget *>()->widget(int(MainTab::settings)));
        QVERIFY(tab);
        // Both settings views must have eight groups with none expanded.
        const auto collapsedEight = [](const SettingsView *view) {
            const QList<SettingsGroup *> groups = view->groups();
            return groups.size() == 8
                && std::none_of(groups.cbegin(), groups.cend(), [](SettingsGroup *g) { return g->isExpanded(); });
        };
        QVERIFY(collapsedEight(tab));
        QVERIFY(!windows.settingsWindow());

        // Key clicks reach the shortcut only while the main window is active, so the test waits
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        // A QPointer becomes null once the settings window is destroyed, which the last line
        // relies on.
        QPointer<QWidget> window = windows.settingsWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), u"Velmo Settings"_s);
        auto *view = window->findChild<SettingsView *>();
        QVERIFY(view && view != tab);
        QVERIFY(collapsedEight(view));
        // Shown, the window's view probes the sleep settings for the state.
        QVERIFY(QTest::qWaitFor([&state] { return state.powerSnapshot().has_value(); }, 10000));

        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // Pressing Ctrl+Comma again returns the same settings window rather than opening a second
        // one.
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(windows.settingsWindow(), window.data());
        int settingsWindows = 0;
        // Top-level widgets other than the main window that hold a SettingsView are counted, and
        // there must be exactly one.
        for (QWidget *top : QApplication::topLevelWidgets())
            settingsWindows += top->findChild<SettingsView *>() && top != main ? 1 : 0;
        QCOMPARE(settingsWindows, 1);
        window->close();
        QVERIFY(QTest::qWaitFor([&window] { return !window; }));
    }

    // Ctrl+Q in the main window ends the application's event loop, as
    // "Quit Velmo" in the tray panel does, closing the window on the way.
    void ctrlQQuitsFromTheMainWindow()
    {
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        windows.openMainWindow(int(MainTab::home));
        QWidget *main = windows.mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // Typed once the application's own loop runs, which only a quit
        // ends; the bound ends it with another status when none comes.
        QTimer::singleShot(0, main, [main] { QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier); });
        QTimer bound;
        bound.setSingleShot(true);
        // If no quit arrives within ten seconds, the loop exits with status 2, so the test fails
        // on the status check instead of hanging.
        connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        bound.start(10000);
        // Status 0 shows the loop ended through the quit, and the main window is gone.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!windows.mainWindow());
    }

    void junkSavedFrameIsIgnored()
    {
        // Bytes that are not a saved frame are stored under frameKey.
        DefaultsStore::standard().setValue(QLatin1String(ShellWindows::frameKey), QByteArray("junk"));
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        windows.openMainWindow(ShellWindows::keepTab);
        // The window still opens at no less than its 640 by 520 minimum.
        QVERIFY(windows.mainWindow()->width() >= 640);
        QVERIFY(windows.mainWindow()->height() >= 520);
    }

    void welcomeWindowAndOnboarding()
    {
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        // The calendar tab is selected before onboarding so the test can check that finishing
        // keeps it.
        state.setSelectedMainTab(MainTab::calendar);
        windows.openWelcomeWindow();
        QWidget *welcome = windows.welcomeWindow();
        QCOMPARE(welcome->windowTitle(), u"Welcome to Velmo"_s);
        // The welcome window is at least 540 by 420 and no smaller than its size hint.
        QVERIFY(welcome->width() >= 540 && welcome->height() >= 420);
        QVERIFY(welcome->size().expandedTo(welcome->sizeHint()) == welcome->size());
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::regular);
        saveWidgetArtifact(welcome, u"welcome_window"_s);

        // The main window closing while the welcome window is set keeps the
        // regular policy.
        windows.openMainWindow(ShellWindows::keepTab);
        windows.mainWindow()->close();
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::regular);

        // Finishing onboarding closes the welcome window and opens the main window on the tab the
        // state already held.
        windows.finishOnboarding();
        QVERIFY(!windows.welcomeWindow());
        QVERIFY(windows.mainWindow());
        QCOMPARE(state.selectedMainTab(), MainTab::calendar);
        windows.mainWindow()->close();
        // With both windows gone the policy drops back to accessory.
        QCOMPARE(windows.activationPolicy(), ShellWindows::ActivationPolicy::accessory);
    }

    // Without a backend the welcome window says so, or, with VELMO_DEMO
    // exactly "1", how to try the demonstration account instead.
    void welcomeLineWithoutBackend_data()
    {
        // Only the exact value "1" turns on the demo line; "0" and "yes" both show the no-backend
        // line.
        QTest::addColumn<QByteArray>("demo");
        QTest::addColumn<bool>("demoLine");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("yes") << QByteArray("yes") << false;
    }
    void welcomeLineWithoutBackend()
    {
        QFETCH(QByteArray, demo);
        QFETCH(bool, demoLine);
        // qgetenv returns a null array for an unset variable, which lets the end of the test
        // restore each variable exactly.
        const QByteArray saved = qgetenv("VELMO_DEMO");
        const QByteArray savedBackend = qgetenv("VELMO_BACKEND_URL");
        qputenv("VELMO_DEMO", demo);
        // Removing the backend URL puts the welcome window in its no-backend state.
        qunsetenv("VELMO_BACKEND_URL");
        {
            AppState state;
            QStringList calls;
            ShellWindows windows(state, recordingActions(state, calls));
            windows.openWelcomeWindow();
            // Each line is found by object name, and only one of the two labels may exist.
            auto *shown = windows.welcomeWindow()->findChild<QLabel *>(demoLine ? u"demoMode"_s : u"noBackend"_s);
            QVERIFY(shown);
            QVERIFY(!windows.welcomeWindow()->findChild<QLabel *>(demoLine ? u"noBackend"_s : u"demoMode"_s));
            QCOMPARE(shown->text(), demoLine ? u"Demo mode \u2014 sign in as "_s + demoEmail()
                                                   + u" with any password. Nothing leaves this computer."_s
                                             : ShellWindows::noBackendLine());
            if (demoLine)
                saveWidgetArtifact(windows.welcomeWindow(), u"welcome_window_demo"_s);
        }
        if (saved.isNull())
            qunsetenv("VELMO_DEMO");
        else
            qputenv("VELMO_DEMO", saved);
        // The backend URL is put back only if it was set; otherwise it stays unset, as it was
        // before the test.
        if (!savedBackend.isNull())
            qputenv("VELMO_BACKEND_URL", savedBackend);
    }

    void homeOpensThePlanningSheets()
    {
        VelmoSettings settings;
        // The setting is saved before the state and screen are built, and the home screen is then
        // expected to show five tool rows.
        settings.chiefOfStaffEnabled = true;
        VelmoSettings::save(settings);
        AppState state;
        // makeMainScreen is given no parent, so the unique_ptr owns the screen and deletes it.
        std::unique_ptr<QWidget> screen(makeMainScreen(MainTab::home, state, nullptr));
        auto *home = qobject_cast<MacHomeView *>(screen.get());
        QVERIFY(home);
        QDialog *opened = nullptr;
        // Each sheetOpened emission stores the dialog just opened, so opened always names the
        // latest sheet.
        connect(home, &MacHomeView::sheetOpened, this, [&](MacHomeView::Sheet, QDialog *dialog) { opened = dialog; });
        const QList<QAbstractButton *> tools = home->findChildren<QAbstractButton *>(u"toolRow"_s);
        QCOMPARE(tools.size(), 5);

        // The rows run Power Hour, Delegated, Weekly recap, Your week, Status.
        QTest::mouseClick(tools[3], Qt::LeftButton);
        // The fourth row opens the week plan as a modal dialog with a close button, and its Done
        // button closes it.
        QVERIFY(qobject_cast<WeekPlanView *>(opened));
        QVERIFY(opened->isModal());
        QVERIFY(opened->findChild<QWidget *>(u"modalCloseButton"_s));
        QTest::mouseClick(opened->findChild<QPushButton *>(u"doneButton"_s), Qt::LeftButton);
        QVERIFY(!home->isSheetShown(MacHomeView::Sheet::weekPlan));

        QTest::mouseClick(tools[2], Qt::LeftButton);
        QVERIFY(qobject_cast<WeeklyRecapView *>(opened));
        QVERIFY(home->isSheetShown(MacHomeView::Sheet::weeklyRecap));
        // Escape closes the weekly recap sheet.
        QTest::keyClick(opened, Qt::Key_Escape);
        QVERIFY(!home->isSheetShown(MacHomeView::Sheet::weeklyRecap));

        QTest::mouseClick(tools[4], Qt::LeftButton);
        QVERIFY(qobject_cast<StatusQueryView *>(opened));
        // The status and delegation sheets are rejected so each click starts with no sheet open.
        opened->reject();
        QTest::mouseClick(tools[1], Qt::LeftButton);
        QVERIFY(qobject_cast<DelegationView *>(opened));
        opened->reject();

        QTest::mouseClick(tools[0], Qt::LeftButton);
        // Power Hour is identified by object name rather than by type.
        QCOMPARE(opened->objectName(), u"powerHourView"_s);
        opened->reject();
    }

    // The welcome window holds the onboarding flow; its "Skip" ends
    // onboarding signed out and the main window takes over.
    void skippingTheFlowOpensTheMainWindow()
    {
        AppState state;
        QStringList calls;
        ShellWindows windows(state, recordingActions(state, calls));
        windows.openWelcomeWindow();
        auto *flow = windows.welcomeWindow()->findChild<MacOnboardingView *>();
        QVERIFY(flow);
        // The welcome window is at least as large as the onboarding flow's fixed size.
        QVERIFY(windows.welcomeWindow()->width() >= MacOnboardingView::fixedSize.width());
        QVERIFY(windows.welcomeWindow()->height() >= MacOnboardingView::fixedSize.height());
        QTest::mouseClick(flow->skipButton(), Qt::LeftButton);
        // QTRY_VERIFY polls until the welcome window has gone.
        QTRY_VERIFY(!windows.welcomeWindow());
        QVERIFY(windows.mainWindow());
        // Skipping leaves the state not onboarded while the main window opens.
        QVERIFY(!state.hasOnboardedMac());
        windows.mainWindow()->close();
    }
};

VELMO_TEST_CLASS(MainWindowTest)

#include "main_window_test.moc"
